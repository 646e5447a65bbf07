"""The DLL as a file."""

import os
import re
import subprocess
import unittest

WINDOWS_LIBRARIES = {"advapi32", "bcrypt", "crypt32", "iphlpapi", "kernel32", "msvcrt", "ncrypt", "ole32", "oleaut32", "secur32",
                     "user32", "ws2_32"}


class BinaryTest(unittest.TestCase):
    def setUp(self):
        self.headers = subprocess.check_output(["x86_64-w64-mingw32-objdump", "-p", os.environ["CORVANE_DLL"]], text=True)

    def test_it_needs_nothing_but_windows(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)\.dll", self.headers, re.IGNORECASE)}
        self.assertIn("ole32", imported)
        self.assertLessEqual(imported, WINDOWS_LIBRARIES)

    def test_it_exports_com_and_string_preparation_only(self):
        exported = set(re.findall(r"^\t\[ *\d+\] (\w+)$", self.headers, re.MULTILINE))
        self.assertLessEqual({"stringprep", "stringprep_nameprep"}, exported)
        self.assertEqual({name for name in exported if not name.startswith("stringprep")},
                         {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"})


if __name__ == "__main__":
    unittest.main()
