"""An SMTP server that puts each message, byte for byte, into its recipients' Maildirs."""

import asyncio
import itertools
import os
import shutil
import time
from pathlib import Path

from aiosmtpd.smtp import SMTP

MAIL_ROOT = Path(os.environ["CORVANE_MAIL_ROOT"])
MAX_MESSAGE_SIZE = 128 << 20
DSN_PARAMETERS = ("RET=", "ENVID=", "NOTIFY=", "ORCPT=")

deliveries = itertools.count()


def maildir_of(address):
    """The folder that Dovecot serves to a user of this name."""
    return MAIL_ROOT / address.partition("@")[0].lower().replace("/", "_")


def deliver(content, maildir):
    for folder in ("tmp", "new", "cur"):
        (maildir / folder).mkdir(parents=True, exist_ok=True)
    # Dovecot numbers new messages in the order of their names.
    draft = maildir / "tmp" / f"{int(time.time())}.M{next(deliveries):09}.localhost"
    draft.write_bytes(content)
    # When we are root, Dovecot is somebody else.
    for path in (maildir, maildir / "tmp", maildir / "new", maildir / "cur", draft):
        shutil.chown(path, MAIL_ROOT.stat().st_uid)
    draft.rename(maildir / "new" / draft.name)


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return [responses[0], "250-DSN", *responses[1:]]

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith((".", "@")):
            return "550 5.1.1 No such mailbox"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        print("from", envelope.mail_from, *envelope.mail_options,
              "to", *envelope.rcpt_tos, *envelope.rcpt_options, flush=True)
        for maildir in set(map(maildir_of, envelope.rcpt_tos)):
            deliver(envelope.original_content, maildir)
        return "250 OK"


class Server(SMTP):
    line_length_limit = MAX_MESSAGE_SIZE

    def __init__(self):
        super().__init__(Handler(), hostname="localhost", data_size_limit=MAX_MESSAGE_SIZE,
                         enable_SMTPUTF8=True)

    def _getparams(self, params):
        """Hides the DSN parameters from the base class, which would refuse them."""
        return super()._getparams([p for p in params if not p.startswith(DSN_PARAMETERS)])


async def main():
    port = int(os.environ["CORVANE_SMTP_PORT"])
    server = await asyncio.get_running_loop().create_server(Server, "127.0.0.1", port)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
