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


if __name__ == "__main__":
    unittest.main()
