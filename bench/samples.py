"""The benchmark's inputs, the same on every run."""

import email.policy
import os
import random
import shutil
from email.message import EmailMessage
from pathlib import Path

SUBJECT = "The figures"
TEXT = "They are attached."

FORM = (b'--b\r\nContent-Disposition: form-data; name="title"\r\n\r\nFigures\r\n'
        b'--b\r\nContent-Disposition: form-data; name="file"; filename="figures.csv"\r\n'
        b"Content-Type: text/csv\r\n\r\none,two\r\n--b--\r\n")


class Sample:
    """A message's `raw` text, and the `content` that a parse must find: subject, texts and attachment, end to end."""

    def __init__(self, subject, text, html, attachment):
        message = EmailMessage(email.policy.SMTP)
        for hop in ("mx", "relay"):
            message["Received"] = f"from {hop}.example.test by mail.example.test; Mon, 2 Jun 2025 10:00:00 +0200"
        message["From"] = "Zoë Müller <zoe@example.test>"
        message["To"] = "Bob Baker <bob@example.test>, carol@example.test"
        message["Subject"] = subject
        message["Date"] = "Mon, 2 Jun 2025 10:00:00 +0200"
        message["Message-ID"] = "<figures@example.test>"
        message.set_content(text, cte="quoted-printable")
        if html:
            message.add_alternative(html, subtype="html", cte="quoted-printable")
        message.add_attachment(attachment, "application", "octet-stream", filename="figures.bin")

        self.attachment = attachment
        self.raw = message.as_bytes()
        self.content = (subject + text + html).encode() + attachment


def large_message():
    return Sample(SUBJECT, TEXT + "\n", "", random.Random(1).randbytes(32 << 20))


def small_message():
    """4 KB."""
    line = "Schöne Grüße, and here are the figures that you asked for last week.\n"
    return Sample("Grüße aus Köln", line * 9, f"<p>{line}</p>\n" * 9, random.Random(2).randbytes(1024))


def mailbox_reply():
    """768 KB of a reply's short quoted lines, in LF alone as mailbox files and Unix tools keep them."""
    sample = Sample("Re: the figures", "> ok\n>\n> > yes\n\nFine.\n--\n" * 32000, "", b"one,two")
    sample.raw = sample.raw.replace(b"\r\n", b"\n")
    return sample


def numbered_subjects(count):
    return [f"Figures, part {number}" for number in range(count)]


def messages_with(subjects):
    template = Sample("@subject@", TEXT + "\n", "", b"one,two").raw
    return [template.replace(b"@subject@", subject.encode()) for subject in subjects]


def fill_inbox(user, messages):
    root = Path(os.environ["CORVANE_MAIL_ROOT"])
    inbox = root / user
    for folder in ("tmp", "new", "cur"):
        (inbox / folder).mkdir(parents=True)
    # The sizes in the names spare Dovecot reading each message to learn them.
    for number, raw in enumerate(messages):
        (inbox / "cur" / f"1.M{number:09}.localhost,S={len(raw)},W={len(raw)}:2,S").write_bytes(raw)
    for path in (inbox, *inbox.rglob("*")):
        shutil.chown(path, root.stat().st_uid)
    return user
