"""S/MIME with `openssl cms` as the peer, in both directions."""

import base64
import email
import email.policy
import os
import re
import subprocess
import unittest
from pathlib import Path

from sandbox import SandboxTest

CERTS = Path(os.environ["CORVANE_CERT_DIR"])
PRELUDE = """
folder = WScript.Arguments(0) & "\\"
certs = WScript.Arguments(1) & "\\"
password = WScript.Arguments(2)
Set smime = CreateObject("Corvane.SMIME")
"""
TEXT = "Grüße, 世界"
CONTENT = b"Content-Type: text/plain\r\n\r\nPay 10 to Bob\r\n"
LARGE = CONTENT + b"All work and no play.\r\n" * 5000


def key_of(name):
    return ["-signer", CERTS / f"{name}.pem", "-inkey", CERTS / f"{name}.key"]


# A case that OpenSSL's own output no longer fits must fail, not pass as a copy of another.
def replaced(data, old, new):
    assert old in data, old
    return data.replace(old, new)


class OpenSslTest(SandboxTest):
    def openssl(self, *arguments, data=b""):
        result = subprocess.run(["openssl", *arguments], input=data, capture_output=True, cwd=self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def sign(self, *options, signer=key_of("alice"), data=CONTENT):
        return self.openssl("cms", "-sign", "-crlfeol", *signer, *options, data=data)

    def encrypt(self, *options, data=CONTENT):
        return self.openssl("cms", "-encrypt", "-crlfeol", *options, CERTS / "alice.pem", CERTS / "bob.pem", data=data)

    def verify(self, data):
        return self.openssl("cms", "-verify", "-CAfile", CERTS / "ca.pem", data=data)

    def script(self, text):
        return self.run_script(PRELUDE + text, self.folder, CERTS, os.environ["CORVANE_PFX_PASSWORD"])

    def send(self, steps, attach=False):
        """The raw text that the steps make of a message from alice to herself and bob."""
        printed = self.script(f"""
            Set message = CreateObject("Corvane.Message")
            message.BodyText = "{TEXT}"
            If {attach} Then message.AddAttachment certs & "alice.cer"
            Set smime.Message = message
            smime.SelectSenderCert certs & "alice.pfx", 2, "alice", "", "", "", password
            smime.AddRecipientCert certs & "alice.cer", 1, "alice", "", "", ""
            smime.AddRecipientCert certs & "bob.pfx", 2, "bob", "", "", "", password
            {steps}
            WScript.Echo smime.SMIMEError
            smime.Message.SaveMessage folder & "sent.eml"
        """)
        self.assertEqual(printed, ["0"])
        return (self.folder / "sent.eml").read_bytes()

    def assert_is_ours(self, data, attach=False):
        message = email.message_from_bytes(data, policy=email.policy.default)
        self.assertEqual(message.get_body().get_content().strip(), TEXT)
        self.assertEqual([part.get_payload(decode=True) for part in message.iter_attachments()],
                         [(CERTS / "alice.cer").read_bytes()] * attach)

    def receive_each(self, raws, steps, after=""):
        """What a script prints that assigns each raw text in turn, as message number i, and runs the steps on it."""
        for index, raw in enumerate(raws):
            # OpenSSL ends the lines of base64 in a bare LF, which transport would mend.
            (self.folder / f"{index}.eml").write_bytes(raw.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        return self.script(f"""
            For i = 0 To {len(raws) - 1}
                Set message = CreateObject("Corvane.Message")
                message.ImportFromFile folder & i & ".eml"
                Set smime.Message = message
                {steps}
            Next
            {after}
        """)

    def assert_received(self, cases):
        """Each case is a raw text, what bob's DecryptAndVerify reports of it, and the content it must end as."""
        printed = self.receive_each([raw for raw, _, _ in cases.values()], """
                If Not smime.DecryptAndVerify(certs & "bob.pfx", 2, password) Then
                    WScript.Echo "error " & smime.SMIMEError
                ElseIf smime.Verified Then
                    WScript.Echo smime.SignerCert.Email & " " & smime.SignerCert.Status
                Else
                    WScript.Echo "unsigned"
                End If
                message.WriteStringToFile folder & i & ".txt", smime.Message.BodyText, True, 65001""")
        self.assertEqual(dict(zip(cases, printed)), {name: case[1] for name, case in cases.items()})
        for index, (name, (_, _, content)) in enumerate(cases.items()):
            if content:
                self.assertEqual((self.folder / f"{index}.txt").read_bytes(), content.partition(b"\r\n\r\n")[2], name)

    def test_it_verifies_our_signatures(self):
        for attach in False, True:
            for steps, digest, micalg in [("", "sha1", "sha1"),
                                          ('smime.AlgorithmSigning = "2.16.840.1.101.3.4.2.1"', "sha256", "sha-256")]:
                with self.subTest(attach=attach, digest=digest):
                    sent = self.send(f"{steps}\nsmime.Sign", attach)
                    self.assertIn(f"micalg={micalg};".encode(), sent)
                    self.assertIn(f"algorithm: {digest} ".encode(), self.openssl("cms", "-cmsout", "-print", data=sent))
                    self.assert_is_ours(self.verify(sent), attach)

    def test_it_decrypts_our_envelopes_as_either_recipient(self):
        aes = 'smime.AlgorithmEncryption = "2.16.840.1.101.3.4.1.42"'
        for steps, cipher, unwrap in [("smime.Encrypt", b"des-ede3-cbc", bytes),
                                      (f"{aes}\nsmime.SignAndEncrypt", b"aes-256-cbc", self.verify)]:
            sent = self.send(steps, attach=True)
            self.assertIn(cipher, self.openssl("cms", "-cmsout", "-print", data=sent))
            for name in "alice", "bob":
                key = ["-recip", CERTS / f"{name}.pem", "-inkey", CERTS / f"{name}.key"]
                self.assert_is_ours(unwrap(self.openssl("cms", "-decrypt", *key, data=sent)), attach=True)

    def test_a_signature_survives_the_mail_servers(self):
        user = self.folder.name
        printed = self.script(f"""
            Set message = CreateObject("Corvane.Message")
            message.FromAddr = "alice@example.test"
            message.BCCAddr = "{user}@example.test"
            message.BodyEncoding = 1
            message.BodyText = "A bare line feed" & vbLf & ".and a dot " & vbCrLf & "."
            Set smime.Message = message
            smime.SelectSenderCert certs & "alice.pfx", 2, "alice", "", "", "", password
            smime.Sign
            Set smtp = CreateObject("Corvane.SMTP")
            smtp.ServerName = "localhost"
            smtp.PortNumber = {os.environ["CORVANE_SMTP_PORT"]}
            Set smtp.Message = smime.Message
            smtp.Send
            Set pop3 = CreateObject("Corvane.POP3")
            pop3.Connect "localhost", {os.environ["CORVANE_POP3_PORT"]}, "{user}", "{os.environ["CORVANE_PASSWORD"]}"
            Set smime.Message = pop3.RetrieveSingleMessage(1)
            WScript.Echo smime.Verify() & " " & InStr(smime.Message.RawBody, "{user}")
        """)
        self.assertEqual(printed, ["True 0"])

    def test_we_add_to_its_store_file_and_it_reads_ours(self):
        self.openssl("crl2pkcs7", "-inform", "DER", "-in", CERTS / "ca.crl", "-certfile", CERTS / "bob.pem",
                     "-outform", "DER", "-out", "signers.p7b")
        self.send("""smime.Sign
            smime.Verify
            smime.SelectSignerCertStore folder & "signers.p7b", 1
            smime.AddSignerToStore""")
        listing = self.openssl("pkcs7", "-inform", "DER", "-in", "signers.p7b", "-print_certs")
        for held in b"CN = alice", b"CN = bob", b"BEGIN X509 CRL":
            self.assertIn(held, listing)

    def test_a_stranger_cannot_pass_for_a_recipient(self):
        """Neither as a signer nor as a certificate carried beside a trusted one."""
        self.openssl("req", "-x509", "-new", "-key", CERTS / "alice.key", "-days", "30", "-out", "fake-bob.pem",
                     "-subj", "/CN=bob/emailAddress=bob@example.test")
        self_signed = self.sign(signer=["-signer", "fake-bob.pem", "-inkey", CERTS / "alice.key"])
        printed = self.receive_each([self_signed, self.sign("-certfile", "fake-bob.pem")], """
                verified = smime.Verify & " " & smime.SignerCert.Status
                smime.SelectSignerCertStore folder & "signers.p7b", 1
                WScript.Echo verified & " " & smime.AddSignerToStore & " " & smime.SMIMEError""", after="""
            For Each name In Array("bob", "alice")
                found = smime.AddRecipientCert(folder & "signers.p7b", 1, "", "", "", name & "@example.test")
                WScript.Echo name & " " & found
            Next""")
        self.assertEqual(printed, ["True 3 False 41", "True 0 True 0", "bob False", "alice True"])

    def test_we_verify_its_signatures(self):
        good = "alice@example.test 0"
        cases = {" ".join(options): (self.sign(*options), good, CONTENT)
                 for form in ([], ["-nodetach"])
                 for options in (form, form + ["-noattr"], form + ["-md", "sha1"], form + ["-keyid"])}
        cases["streamed"] = self.sign("-nodetach", "-stream", data=LARGE), good, LARGE
        cases["quoted"] = self.sign("-nodetach").replace(b"=signed-data", b'="signed-data"'), good, CONTENT
        # Over the bytes as they are, with LF alone: the content is read with CRLF and still counts as signed.
        cases["LF alone"] = self.sign("-nodetach", "-binary", data=CONTENT.replace(b"\r\n", b"\n")), good, CONTENT
        # The envelope's file name inside a boundary makes no envelope.
        detached = self.sign()
        boundary = re.search(rb'boundary="([^"]+)"', detached)[1]
        cases["boundary holds smime.p7m"] = detached.replace(boundary, b"smime.p7m" + boundary), good, CONTENT
        self.assert_received(cases)

    def test_we_read_and_verify_a_file_signed_on_unix(self):
        """Signed in text mode from a file of LF lines: CRLF inside the signed part, LF alone everywhere else."""
        lines = b"Content-Type: text/plain\n\nPay 10 to Bob\nand nothing more\n"
        signed = self.openssl("smime", "-sign", *key_of("alice"), "-from", "alice@example.test", "-subject",
                              "signed LF", data=lines)
        self.assertIn(b"\n\nThis is an S/MIME signed message\n", signed)
        self.assertIn(b"\nContent-Type: text/plain\r\n\r\nPay 10 to Bob\r\nand nothing more\r\n\n--", signed)
        # The same after a tool has put LF alone in place of the CRLF of the signed lines.
        unix = replaced(signed, b"Bob\r\nand", b"Bob\nand")
        altered = replaced(signed, b"Pay 10", b"Pay 99")
        for index, raw in enumerate([signed, unix, altered]):
            (self.folder / f"{index}.eml").write_bytes(raw)
        printed = self.script("""
            For i = 0 To 2
                Set message = CreateObject("Corvane.Message")
                message.ImportFromFile folder & i & ".eml"
                Set smime.Message = message
                WScript.Echo message.Subject & "|" & message.FromAddr & "|" & smime.Verify & " " & smime.SMIMEError
                message.WriteStringToFile folder & i & ".txt", smime.Message.BodyText, True, 65001
            Next""")
        self.assertEqual(printed, ["signed LF|alice@example.test|True 0"] * 2 + ["signed LF|alice@example.test|False 41"])
        for index in range(2):
            self.assertEqual((self.folder / f"{index}.txt").read_bytes().replace(b"\r\n", b"\n"),
                             b"Pay 10 to Bob\nand nothing more\n")

    def test_a_signed_part_with_lf_alone_keeps_its_bytes(self):
        """Signed with -binary over LF lines, in a multipart/signed of CRLF lines: saved as it came."""
        lines = b"Content-Type: text/plain\n\nline1\nline2\n"
        signature = self.openssl("cms", "-sign", "-binary", *key_of("alice"), "-outform", "DER", data=lines)
        encoded = base64.encodebytes(signature).replace(b"\n", b"\r\n")
        signed = (b'MIME-Version: 1.0\r\nContent-Type: multipart/signed; protocol="application/pkcs7-signature"; '
                  b'micalg=sha-256; boundary="lf-part"\r\n\r\n--lf-part\r\n' + lines + b'\r\n--lf-part\r\n'
                  b'Content-Type: application/pkcs7-signature; name="smime.p7s"\r\nContent-Transfer-Encoding: base64\r\n'
                  b'Content-Disposition: attachment; filename="smime.p7s"\r\n\r\n' + encoded + b"\r\n--lf-part--\r\n")
        self.verify_signed_part(signed, signature)
        (self.folder / "signed.eml").write_bytes(signed)
        printed = self.script("""
            Set message = CreateObject("Corvane.Message")
            message.ImportFromFile folder & "signed.eml"
            Set smime.Message = message
            WScript.Echo smime.Verify & " " & smime.SMIMEError
            message.SaveMessage folder & "unchanged.eml"
            message.MinimalRebuild = True
            message.Subject = "rebuilt"
            message.SaveMessage folder & "rebuilt.eml"
        """)
        self.assertEqual(printed, ["True 0"])
        for name in "unchanged", "rebuilt":
            saved = (self.folder / f"{name}.eml").read_bytes()
            self.assertIn(lines, saved, name)
            self.verify_signed_part(saved, signature)
        self.assertIn(b"Subject: rebuilt", (self.folder / "rebuilt.eml").read_bytes())

    def verify_signed_part(self, data, signature):
        """The part between the first two delimiters, checked as it stands against the detached signature."""
        (self.folder / "part").write_bytes(data.split(b"\r\n--lf-part\r\n")[1].split(b"\r\n--lf-part")[0])
        (self.folder / "signature").write_bytes(signature)
        self.openssl("cms", "-verify", "-binary", "-inform", "DER", "-in", "signature", "-content", "part", "-CAfile",
                     CERTS / "ca.pem")

    def test_we_judge_the_signers_certificate(self):
        def issued(name, issuer, *options, key="alice"):
            request = self.openssl("req", "-new", "-key", CERTS / "bob.key", "-subj", f"/emailAddress={name}@example.test")
            self.openssl("x509", "-req", "-CA", issuer, "-CAkey", CERTS / f"{key}.key", "-set_serial", "1",
                         "-out", f"{name}.pem", *options, data=request)
            return ["-signer", f"{name}.pem", "-inkey", CERTS / "bob.key"]

        # The trusted root's name over alice's key.
        self.openssl("x509", "-in", CERTS / "ca.pem", "-signkey", CERTS / "alice.key", "-clrext", "-out", "fake-ca.pem")
        by_user = issued("by-user", CERTS / "alice.pem") + ["-certfile", CERTS / "alice.pem"]
        backdated = issued("backdated", CERTS / "alice.pem", "-days", "-1") + ["-certfile", CERTS / "alice.pem"]
        (self.folder / "offline.cnf").write_text("crlDistributionPoints = URI:file:///Z:/missing.crl")
        offline = issued("offline", CERTS / "ca.pem", "-extfile", "offline.cnf", key="ca")
        untrusted = key_of("untrusted-signer") + ["-certfile", CERTS / "untrusted-ca.pem"]
        self.assert_received({
            name: (self.sign(signer=signer), f"{name}@example.test {status}", CONTENT)
            for name, signer, status in [("offline", offline, 1),
                                         ("expired-signer", key_of("expired-signer"), 2),
                                         ("untrusted-signer", untrusted, 3),
                                         ("unknown-signer", key_of("unknown-signer"), 4),
                                         ("by-user", by_user, 4),
                                         ("backdated", backdated, 4),
                                         ("forged", issued("forged", "fake-ca.pem"), 4)]})

    def test_we_refuse_altered_content(self):
        def opaque(*options):
            altered = self.sign("-nodetach", "-outform", "DER", *options).replace(b"Pay 10", b"Pay 99")
            return self.openssl("cms", "-cmsout", "-inform", "DER", data=altered)

        self.assert_received({name: (raw, "error 41", None) for name, raw in {
            "detached": self.sign().replace(b"Pay 10", b"Pay 99"),
            "detached, no attributes": self.sign("-noattr").replace(b"Pay 10", b"Pay 99"),
            "opaque": opaque(),
            "opaque, no attributes": opaque("-noattr"),
            "no certificate": self.sign("-nocerts"),
            "cut short": self.sign("-nodetach")[:-200],
        }.items()})

    def test_we_decrypt_its_envelopes(self):
        cases = {cipher: (self.encrypt(cipher), "unsigned", CONTENT) for cipher in ("-des3", "-aes128", "-aes192", "-aes256")}
        cases["by key identifier"] = self.encrypt("-aes256", "-keyid"), "unsigned", CONTENT
        # Known by the type alone, whatever the file is called.
        renamed = replaced(self.encrypt(), b"smime.p7m", b"mail.bin")
        cases["renamed"] = renamed, "unsigned", CONTENT
        cases["older type, no smime-type"] = (replaced(renamed, b"application/pkcs7-mime; smime-type=enveloped-data;",
                                                       b"Application/X-PKCS7-MIME;"), "unsigned", CONTENT)
        # Or, under a gateway's type, by its name in any case.
        cases["relabelled"] = (replaced(self.encrypt(), b'application/pkcs7-mime; smime-type=enveloped-data; name="smime.p7m"',
                                        b'application/octet-stream; name="SMIME.P7M"'), "unsigned", CONTENT)
        for name, relabelled in ("comment after", b'application/octet-stream; name="smime.p7m" (encrypted)'), \
                                ("comment before", b'application/octet-stream; (encrypted) name="smime.p7m"'):
            cases[f"relabelled, {name} the name"] = (replaced(self.encrypt(), b'application/pkcs7-mime; smime-type=enveloped-data; name="smime.p7m"',
                                                              relabelled), "unsigned", CONTENT)
        cases["streamed"] = self.encrypt("-aes256", "-stream", data=LARGE), "unsigned", LARGE
        cases["detached inside"] = self.encrypt(data=self.sign()), "alice@example.test 0", CONTENT
        cases["opaque inside"] = self.encrypt(data=self.sign("-nodetach")), "alice@example.test 0", CONTENT
        # Signed in text mode, so over CRLF, then sealed as a file with LF alone.
        for form, options in ("detached", []), ("opaque", ["-nodetach"]):
            signed = self.openssl("cms", "-sign", *key_of("alice"), *options, data=CONTENT).replace(b"\r\n", b"\n")
            cases[f"{form} inside, LF alone"] = self.encrypt("-binary", data=signed), "alice@example.test 0", CONTENT
        cases["damaged inside"] = self.encrypt(data=self.sign("-nodetach")[:-200]), "error 49", None
        cases["cut short"] = self.encrypt()[:-40], "error 44", None
        self.assert_received(cases)


if __name__ == "__main__":
    unittest.main()
