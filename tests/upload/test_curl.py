"""A form as curl really sends it, parsed by a script."""

import http.server
import subprocess
import threading
import unittest

from sandbox import SandboxTest

SCRIPT = """
Set uploader = CreateObject("Corvane.Uploader")
uploader.Codepage = 65001
body = CreateObject("Corvane.Message").GetFileAsArray(WScript.Arguments(0))
If Not uploader.ParseRequest(body) Then WScript.Quit

Set fields = uploader.FormElements
For Each field In fields
    WScript.Echo Len(field.Name) & ":" & Len(field.Value)
Next
name = "tags"
WScript.Echo fields(name)
If fields(1).Name = "größe" And fields(1) = "Жук" Then WScript.Echo "decoded"

Set file = uploader.FormFiles("photo")
If file.SaveToDisk(WScript.Arguments(1)) Then WScript.Echo file.ContentType & " " & file.Size
"""


def sent_by_curl(*fields):
    """The body of the request that `curl -F` makes of the fields."""
    bodies = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            bodies.append(self.rfile.read(int(self.headers["Content-Length"])))
            self.send_response_only(204)
            self.end_headers()

    with http.server.HTTPServer(("127.0.0.1", 0), Handler) as server:
        threading.Thread(target=server.handle_request, daemon=True).start()
        options = [word for field in fields for word in ("-F", field)]
        subprocess.run(["curl", "-sS", "--noproxy", "*", *options, f"127.0.0.1:{server.server_port}"], check=True)
    return bodies[0]


class CurlTest(SandboxTest):
    def test_fields_and_a_binary_file_arrive(self):
        content = (bytes(range(256)) + b"\r\n--\r\n\r\n") * 100
        photo, body, saved = self.folder / "фото.png", self.folder / "body", self.folder / "saved"
        photo.write_bytes(content)
        saved.mkdir()
        body.write_bytes(sent_by_curl("tags=red", "größe=Жук", f"photo=@{photo}", "tags=blue"))

        self.assertEqual(self.run_script(SCRIPT, body, saved),
                         ["5:3", "4:8", "red,blue", "decoded", f"image/png {len(content)}"])
        self.assertEqual((saved / "фото.png").read_bytes(), content)

    def test_a_shift_jis_file_name_loses_only_its_folder(self):
        # curl sends the name's bytes as they are, as browsers do; in Shift_JIS 表 and ソ end in a backslash byte.
        name = "C:\\ソフト\\表示.txt"
        photo, body, saved = self.folder / "photo", self.folder / "body", self.folder / "saved"
        photo.write_bytes(b"data")
        saved.mkdir()
        body.write_bytes(sent_by_curl(f"photo=@{photo};filename=".encode() + name.encode("cp932")))
        self.assertIn(name.encode("cp932"), body.read_bytes())

        self.assertEqual(self.run_script("""
            Set uploader = CreateObject("Corvane.Uploader")
            uploader.Codepage = 932
            If uploader.ParseRequest(CreateObject("Corvane.Message").GetFileAsArray(WScript.Arguments(0))) Then
                Set file = uploader.FormFiles("photo")
                WScript.Echo Len(file.Filename) & " " & file.SaveToDisk(WScript.Arguments(1))
            End If
        """, body, saved), ["6 True"])
        self.assertEqual([path.name for path in saved.iterdir()], ["表示.txt"])


    def test_a_delimiter_line_may_end_in_lf_alone(self):
        data, body = self.folder / "f.txt", self.folder / "body"
        data.write_bytes(b"DATA")
        sent = sent_by_curl("e=v", f"f=@{data}")
        delimiter = sent[:sent.index(b"\r\n")]
        # Only the one before the file, as in the middle of a body that has passed through a program on Unix; then all.
        for old in b"\r\n" + delimiter + b"\r\n", delimiter + b"\r\n":
            with self.subTest(old=old):
                assert old in sent
                body.write_bytes(sent.replace(old, old[:-2] + b"\n"))
                self.assertEqual(self.run_script("""
                    Set uploader = CreateObject("Corvane.Uploader")
                    If uploader.ParseRequest(CreateObject("Corvane.Message").GetFileAsArray(WScript.Arguments(0))) Then
                        WScript.Echo uploader.FormElements.Count & " " & uploader.FormElements("e") & " " & _
                                     uploader.FormFiles("f").Value
                    End If
                """, body), ["1 v DATA"])

if __name__ == "__main__":
    unittest.main()
