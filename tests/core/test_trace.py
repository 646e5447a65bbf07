"""The debug trace and a link that someone else put in its place. Under Wine only the host can make such a link."""

import os
import unittest
from pathlib import Path

from sandbox import SandboxTest

TRACE = Path(os.environ["WINEPREFIX"]) / "drive_c" / "Temp" / "corvane_debug.txt"
# Reading a file traces its name.
SCRIPT = 'CreateObject("Corvane.Message").ImportFromFile WScript.Arguments(0)'


class TraceTest(SandboxTest):
    def trace_into(self, make):
        """What the trace's place holds after a script has run, `make` having put something there."""
        if not TRACE.parent.exists():
            TRACE.parent.mkdir()
            self.addCleanup(TRACE.parent.rmdir)
        make(TRACE)
        try:
            self.run_script(SCRIPT, self.folder / "missing.eml")
            return TRACE.read_bytes()
        finally:
            TRACE.unlink()

    def test_a_link_in_its_place_is_not_followed(self):
        other = self.folder / "other.txt"
        other.write_bytes(b"mine")
        self.assertEqual(self.trace_into(lambda path: path.symlink_to(other)), b"mine")
        self.assertIn(b"\tFilename was: [", self.trace_into(Path.touch))


if __name__ == "__main__":
    unittest.main()
