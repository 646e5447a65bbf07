"""Each program of examples/, run as its user would run it."""

import email
import os
import subprocess
import unittest
import uuid
from pathlib import Path

from sandbox import ROOT, SandboxTest, cscript

HOST, PASSWORD = os.environ["CORVANE_HOST"], os.environ["CORVANE_PASSWORD"]
CERTS = Path(os.environ["CORVANE_CERT_DIR"])
SERVICES = {"send": "SUBMISSIONS", "pop3": "POP3S", "imap4": "IMAPS"}


def example(name, *arguments):
    return [line for line in cscript(ROOT / "examples" / f"{name}.vbs", *arguments) if line]


def mail_example(name, account, *arguments, password=PASSWORD):
    return example(name, HOST, os.environ[f"CORVANE_{SERVICES[name]}_PORT"], account, password, *arguments)


class ExamplesTest(SandboxTest):
    def test_a_message_is_sent_read_and_filed(self):
        bob, note = f"{uuid.uuid4().hex}@example.test", self.folder / "note.txt"
        note.write_text("12345")
        self.assertEqual(mail_example("pop3", bob), ["0 message(s) in the mailbox", "Done."])
        self.assertEqual(mail_example("send", "ann@example.test", bob, note),
                         ["The server's certificate is for localhost", f"Sent to {bob}", "Done."])
        self.assertEqual(mail_example("pop3", bob),
                         ["1 message(s) in the mailbox", "From: ann@example.test", "Subject: Hello from Corvane",
                          "Attached: note.txt, 5 bytes", "This message was sent by a script.", "Done."])
        filed = ["1 message(s) in Corvane, 0 unread", "Done."]
        self.assertEqual(mail_example("imap4", bob),
                         ["1 message(s) in the inbox", 'Filing "Hello from Corvane" from ann@example.test', *filed])
        self.assertEqual(mail_example("imap4", bob), ["0 message(s) in the inbox", *filed])

    def test_a_wrong_password_is_reported(self):
        for name, code in ("send", 114), ("pop3", 213), ("imap4", 312):
            with self.subTest(name), self.assertRaises(subprocess.CalledProcessError) as failure:
                mail_example(name, "ann@example.test", "bob@example.test", password="wrong")
            self.assertIn(f"Error {code} ", failure.exception.stdout.decode())

    def test_a_message_is_sealed_and_opened(self):
        sealed, password = self.folder / "sealed.eml", os.environ["CORVANE_PFX_PASSWORD"]
        self.assertEqual(example("smime", CERTS / "alice.pfx", password, "alice@example.test", sealed),
                         ["Signed, encrypted and saved", "Signed by alice@example.test", "The key is under the mat.",
                          "Done."])
        self.assertEqual(email.message_from_bytes(sealed.read_bytes()).get_param("smime-type"), "enveloped-data")

    def test_a_form_is_shown_and_its_file_saved(self):
        request = self.folder / "request"
        request.write_bytes(b'--b\r\nContent-Disposition: form-data; name="title"\r\n\r\nHoliday\r\n'
                            b'--b\r\nContent-Disposition: form-data; name="photo"; filename="sea.png"\r\n'
                            b"Content-Type: image/png\r\n\r\n\x89PNG\r\n--b--\r\n")
        self.assertEqual(example("upload", request, self.folder),
                         ["title = Holiday", "Saved sea.png, 4 bytes of image/png", "Done."])
        self.assertEqual((self.folder / "sea.png").read_bytes(), b"\x89PNG")


if __name__ == "__main__":
    unittest.main()
