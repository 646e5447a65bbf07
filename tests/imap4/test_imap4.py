"""The IMAP4 client as a script uses it, with Python's own IMAP client on the other side of the mailbox."""

import imaplib
import os
import socket
import ssl
import threading
import unittest
import uuid

from sandbox import SandboxTest

HOST, PASSWORD = os.environ["CORVANE_HOST"], os.environ["CORVANE_PASSWORD"]
PORT = int(os.environ["CORVANE_IMAP_PORT"])
CERTIFICATES = os.environ["CORVANE_CERT_DIR"]


def serve_after_forged_starttls(listener, greeting=b"* OK ready\r\n"):
    """Surrounds the answer to STARTTLS with what an attacker on the way might add, and is honest once TLS runs."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{CERTIFICATES}/good.pem", f"{CERTIFICATES}/good.key")
    connection, _ = listener.accept()
    connection.sendall(greeting)
    connection.makefile("rb").readline()
    forged = b"* CAPABILITY FORGED\r\n* 9 EXISTS\r\n"
    connection.sendall(forged + b"CVN000001 OK\r\n" + forged + b"CVN000002 OK\r\n")
    with context.wrap_socket(connection, server_side=True) as secured:
        for line in secured.makefile("rb"):
            secured.sendall(b"* CAPABILITY REAL\r\n" + line.split()[0] + b" OK\r\n")


class Imap4Test(SandboxTest):
    def test_a_script_and_python_share_a_mailbox(self):
        user = uuid.uuid4().hex
        peer = self.enterContext(imaplib.IMAP4(HOST, PORT))
        peer.login(user, PASSWORD)
        for subject in (b"first", b"second"):
            peer.append("INBOX", r"(\Answered)", None, b"Subject: " + subject + b"\r\n\r\nText\r\n")

        lines = self.run_script(f"""
            Set imap = CreateObject("Corvane.IMAP4")
            WScript.Echo CStr(imap.Connect("{HOST}", {PORT}, "{user}", WScript.Arguments(0)))
            imap.SelectMailbox "INBOX"
            For Each envelope In imap.RetrieveEnvelopes(1, -1, False)
                WScript.Echo envelope.UID & " " & envelope.Subject & " " & (envelope.Flags And 1)
            Next
            uids = imap.Search(True, "SUBJECT second")
            flags = "\\Draft"
            imap.CreateMailbox "Entwürfe"
            imap.AppendMessage "Entwürfe", imap.RetrieveSingleMessage(uids(1), True).RawBody, "", flags
            WScript.Echo imap.GetMailboxStatus("Entwürfe").MessageCount
            WScript.Echo CreateObject("Corvane.MailboxStatus").MessageCount
            """, PASSWORD)
        self.assertEqual(lines, ["True", "1 first 1", "2 second 1", "1", "0"])

        peer.select("Entw&APw-rfe")
        header, body = peer.fetch("1", "(FLAGS BODY.PEEK[])")[1][0]
        self.assertIn(rb"\Draft", header)
        self.assertEqual(body, b"Subject: second\r\n\r\nText\r\n")

    def test_nothing_from_before_tls_is_believed(self):
        listener = self.enterContext(socket.create_server(("127.0.0.1", 0)))
        threading.Thread(target=serve_after_forged_starttls, args=[listener], daemon=True).start()
        lines = self.run_script(f"""
            Set imap = CreateObject("Corvane.IMAP4")
            imap.AuthMethod = 16
            imap.SSL.Enabled = True
            imap.SSL.UseStartTLS = True
            imap.Connect "{HOST}", {listener.getsockname()[1]}
            names = imap.GetCapabilities()
            WScript.Echo names(1) & " " & imap.MessageCount
            """)
        self.assertEqual(lines, ["REAL 0"])

    def test_login_disabled_in_clear_text_works_after_starttls(self):
        listener = self.enterContext(socket.create_server(("127.0.0.1", 0)))
        greeting = b"* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n"
        threading.Thread(target=serve_after_forged_starttls, args=[listener, greeting], daemon=True).start()
        lines = self.run_script(f"""
            Set imap = CreateObject("Corvane.IMAP4")
            imap.SSL.Enabled = True
            imap.SSL.UseStartTLS = True
            WScript.Echo CStr(imap.Connect("{HOST}", {listener.getsockname()[1]}, "ann", "secret"))
            """)
        self.assertEqual(lines, ["True"])


if __name__ == "__main__":
    unittest.main()
