"""TLS echo servers, one for each kind of certificate. README.md describes the exchange."""

import asyncio
import functools
import os
import ssl
import warnings
from pathlib import Path

CERT_DIR = Path(os.environ["CORVANE_CERT_DIR"])
LOG_DIR = Path(os.environ["CORVANE_LOG_DIR"])
CERTIFICATES = ("good", "chained", "wrong-host", "expired", "revoked", "self-signed",
                "untrusted-root", "unknown-issuer", "mail-use", "client-use", "any-use")
CLOSE_COMMAND = b"CLOSE\r\n"


class Echo(asyncio.Protocol):
    """Buffers without limit, so a client may send everything before it reads anything."""

    def __init__(self, log):
        self.log = log
        self.tail = b""
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport
        sni = getattr(transport.get_extra_info("ssl_object"), "requested_name", None)
        client = common_name(transport.get_extra_info("peercert"))
        transport.write(f"sni={sni or '-'} client={client or '-'}\r\n".encode())

    def data_received(self, data):
        print(len(data), file=self.log, flush=True)
        self.transport.write(data)
        self.tail = (self.tail + data)[-len(CLOSE_COMMAND):]
        if self.tail == CLOSE_COMMAND:
            self.transport.close()


def common_name(certificate):
    return certificate and dict(part[0] for part in certificate["subject"])["commonName"]


def remember_name(connection, name, _context):
    connection.requested_name = name


def context_for(certificate):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.load_cert_chain(CERT_DIR / f"{certificate}.pem", CERT_DIR / f"{certificate}.key")
    context.sni_callback = remember_name
    return context


async def listen(name, context):
    port = int(os.environ[f"CORVANE_TLS_{name.upper().replace('-', '_')}_PORT"])
    log = (LOG_DIR / f"{name}.received").open("w")
    await asyncio.get_running_loop().create_server(
        functools.partial(Echo, log), "127.0.0.1", port, ssl=context)


async def main():
    for name in CERTIFICATES:
        await listen(name, context_for(name))

    demanding = context_for("good")
    demanding.verify_mode = ssl.CERT_REQUIRED
    demanding.load_verify_locations(CERT_DIR / "ca.pem")
    await listen("client-auth", demanding)

    dated = context_for("good")
    dated.maximum_version = ssl.TLSVersion.TLSv1
    await listen("v1-0", dated)

    await asyncio.Event().wait()


if __name__ == "__main__":
    warnings.filterwarnings("ignore", "ssl.TLSVersion.TLSv1 is deprecated")
    asyncio.run(main())
