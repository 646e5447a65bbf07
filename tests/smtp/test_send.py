"""What a loaded message sends, against what Python's smtplib sends of the same text."""

import asyncio
import email
import email.policy
import smtplib
import threading
import unittest

from aiosmtpd.smtp import SMTP
from sandbox import SandboxTest, windows_path

SCRIPT = """
Set smtp = CreateObject("Corvane.SMTP")
smtp.ServerName = "127.0.0.1"
smtp.PortNumber = CLng(WScript.Arguments(0))
smtp.Domain = "here"
smtp.Message.ImportFromFile WScript.Arguments(1)
WScript.Echo CStr(smtp.Send()) & " " & smtp.ErrCode
smtp.Disconnect
"""

MESSAGE = (
    b"From: Ann <ann@a.test>\r\n"
    b"To: a@x.org\r\n"
    b"Cc: postmaster\r\n"
    b"Bcc: Hidden <b@y.org>\r\n"
    b"Resent-Bcc: r@example.org\r\n"
    b"Resent-To: t@example.org\r\n"
    b"Subject: blind\r\n"
    b"\r\n"
    b"body\r\n"
)


class Recorder:
    def __init__(self):
        self.envelopes = []

    async def handle_DATA(self, server, session, envelope):
        self.envelopes.append(envelope)
        return "250 OK"


def field_names(content):
    return [name.lower() for name in email.message_from_bytes(content, policy=email.policy.SMTP).keys()]


class SendTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.recorder = Recorder()
        loop = asyncio.new_event_loop()
        server = loop.run_until_complete(
            loop.create_server(lambda: SMTP(self.recorder, hostname="localhost"), "127.0.0.1", 0))
        self.port = server.sockets[0].getsockname()[1]
        thread = threading.Thread(target=loop.run_forever)
        thread.start()

        def stop():
            loop.call_soon_threadsafe(loop.stop)
            thread.join()
            server.close()
            loop.run_until_complete(server.wait_closed())
            loop.close()

        self.addCleanup(stop)

    def test_the_same_recipients_get_it_and_the_same_fields_are_dropped(self):
        path = self.folder / "loaded.eml"
        path.write_bytes(MESSAGE)
        with smtplib.SMTP("127.0.0.1", self.port) as client:
            client.send_message(email.message_from_bytes(MESSAGE, policy=email.policy.SMTP))
        self.assertEqual(self.run_script(SCRIPT, self.port, windows_path(path)), ["True 0"])

        [python, ours] = self.recorder.envelopes
        self.assertEqual(sorted(ours.rcpt_tos), sorted(python.rcpt_tos))
        self.assertEqual(ours.rcpt_tos, ["a@x.org", "postmaster", "b@y.org"])
        self.assertEqual(field_names(ours.original_content), field_names(python.original_content))
        self.assertNotIn(b"bcc", ours.original_content.lower())


if __name__ == "__main__":
    unittest.main()
