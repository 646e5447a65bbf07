"""A pickup file on a disk that fills up, which only the host can arrange."""

import subprocess
import unittest

from sandbox import SandboxTest, windows_path

SCRIPT = """
Set smtp = CreateObject("Corvane.SMTP")
smtp.BodyText = Space(3000000)
smtp.SendToQueueEx WScript.Arguments(0), "ann@example.test", "bob@example.test"
WScript.Echo smtp.ErrCode
"""

# Writing past the first megabyte of a file then fails, instead of ending the process.
WITH_SMALL_FILES = ["bash", "-c", 'trap "" XFSZ; ulimit -f 1024; exec "$@"', "bash"]


class PickupTest(SandboxTest):
    def test_half_a_message_is_not_left_for_the_server(self):
        script, pickup = self.folder / "queue.vbs", self.folder / "pickup"
        script.write_text(SCRIPT)
        pickup.mkdir()
        command = [*WITH_SMALL_FILES, "wine", "cscript", "//nologo", windows_path(script), windows_path(pickup)]
        self.assertEqual(subprocess.check_output(command, timeout=120).split(), [b"132"])
        self.assertEqual(list(pickup.iterdir()), [])

    def test_envelope_domains_take_the_idna_form_that_python_gives_and_nothing_is_guessed(self):
        domains = ["Bücher.example", "пример.испытание", "straße.example", "例え。テスト", "plain.example"]
        pickup = self.folder / "idn"
        pickup.mkdir()
        recipients = ", ".join(f"Name <a@{domain}>" for domain in domains)
        script = f"""
            Set smtp = CreateObject("Corvane.SMTP")
            pickup = WScript.Arguments(0)
            WScript.Echo CStr(smtp.SendToQueueEx(pickup, "ann@Bücher.example", "{recipients}"))
            WScript.Echo CStr(smtp.SendToQueueEx(pickup, "ann@example.test", "b@example.test, иван@пример.рф"))
            WScript.Echo smtp.ErrCode
        """
        self.assertEqual(self.run_script(script, windows_path(pickup)), ["True", "False", "121"])
        [queued] = pickup.iterdir()
        envelope = [line for line in queued.read_bytes().split(b"\r\n") if line.startswith(b"x-")]
        expected = [b"x-sender: <ann@xn--bcher-kva.example>"]
        expected += [b"x-receiver: <a@" + domain.encode("idna") + b">" for domain in domains]
        self.assertEqual(envelope, expected)


if __name__ == "__main__":
    unittest.main()
