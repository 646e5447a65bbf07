"""What the tests on the host share: running VBScript against the registered DLL, inside scripts/sandbox."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(os.environ["CORVANE_SANDBOX"])
_FINISHED = "<finished>"


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def cscript(script, *arguments):
    """The lines that a script file prints. Paths among the arguments are passed as Windows paths."""
    words = [windows_path(word) if isinstance(word, Path) else str(word) for word in (Path(script), *arguments)]
    result = subprocess.run(["wine", "cscript", "//nologo", *words], stdout=subprocess.PIPE, check=True, timeout=120)
    return result.stdout.decode("cp437").splitlines()


class SandboxTest(unittest.TestCase):
    """Gives each test an empty folder, `self.folder`."""

    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory(dir=ROOT / "build")))

    def run_script(self, text, *arguments):
        """Runs VBScript text and returns the lines that it printed. The text may hold any character, but the console
        shows few beyond ASCII: compare those inside the script, or pass them in a file."""
        arguments = list(arguments)

        # Wine's script host reads the ANSI code page and has no ChrW, so other characters travel as further arguments.
        def as_argument(match):
            arguments.append(match[0])
            return f'" & WScript.Arguments({len(arguments) - 1}) & "'

        text = re.sub(r"[^\x00-\x7f]+", as_argument, text)
        script = self.folder / "script.vbs"
        script.write_text(f'{text}\nWScript.Echo "{_FINISHED}"\n', newline="\r\n")
        lines = cscript(script, *arguments)
        # Wine's cscript exits with 0 after a run-time error.
        self.assertEqual(lines[-1:], [_FINISHED], f"the script stopped early, after printing {lines}")
        return lines[:-1]
