"""The message object as a script uses it, with Python's own mail and IDNA code as the peer."""

import email
import email.header
import email.policy
import email.utils
import html
import html.parser
import re
import shutil
import unittest
from email.message import EmailMessage
from pathlib import Path

from sandbox import SandboxTest

SUBJECT = "Grüße aus Köln, привет из Москвы, and enough further words to need a second line 🙂"
PLAIN = "Schöne Grüße = " + "long " * 40
HTML = "<p>Привет</p><img src='cid:pic'>"
FILE_NAME = "Отчёт за первый квартал, окончательная версия.pdf"
PICTURE = bytes(range(256))
DOCUMENT = bytes(reversed(range(256))) * 300

# Long runs without a blank. The Shift_JIS bytes of the katakana and the Big5 bytes of 一乙 end in ASCII letters or "@".
JAPANESE = "アイウエオ漢字かな交じり文" * 12
CHINESE = "一乙中文字" * 30
MIXED = "a" + "€🙂é" * 20

# Reads message.eml, prints whether each text is the expected one, and saves the attachments.
READ = f"""
Set reader = CreateObject("Corvane.Message")
WScript.Echo CStr(reader.ImportFromFile(folder & "\\message.eml"))
WScript.Echo CStr(reader.Subject = "{SUBJECT}")
WScript.Echo CStr(reader.FromFriendlyName = "Jörg")
WScript.Echo CStr(Replace(Replace(reader.BodyText, vbCrLf, ""), vbLf, "") = "{HTML}")
WScript.Echo CStr(Replace(reader.AltBodyText, vbCrLf, "") = "{PLAIN}")
WScript.Echo reader.PureFromAddr & " " & reader.Attachments(1).PureContentID
For Each attachment In reader.Attachments
    attachment.SaveFile folder & "\\saved"
Next
reader.SaveMessage folder & "\\saved.eml"
"""


class Elements(html.parser.HTMLParser):
    def __init__(self, text):
        super().__init__()
        self.found = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.found.append((tag, attrs))

    def handle_data(self, data):
        self.found.append(("", data))


class MessageTest(SandboxTest):
    def run_then_read(self, script=""):
        saved = self.folder / "saved"
        shutil.rmtree(saved, ignore_errors=True)
        saved.mkdir()
        lines = self.run_script("folder = WScript.Arguments(0)\n" + script + READ, self.folder)
        self.assertEqual(lines, ["True"] * 5 + ["j@example.test pic"])
        self.assertEqual({f.name: f.read_bytes() for f in saved.iterdir()}, {"pic.png": PICTURE, FILE_NAME: DOCUMENT})
        # Saved with CRLF, even when read from lines that end in LF alone.
        read = (self.folder / "message.eml").read_bytes()
        self.assertEqual((self.folder / "saved.eml").read_bytes(), read.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))

    def test_what_a_script_composes_is_read_by_us_and_by_python(self):
        (self.folder / "pic.png").write_bytes(PICTURE)
        (self.folder / "document").write_bytes(DOCUMENT)
        self.run_then_read(f"""
            Set message = CreateObject("Corvane.Message")
            message.FromAddr = "Jörg <j@example.test>"
            message.Subject = "{SUBJECT}"
            message.BodyFormat = 1
            message.BodyText = "{HTML}"
            message.AltBodyText = "{PLAIN}"
            message.AddAttachment folder & "\\pic.png", "", "pic"
            data = message.GetFileAsArray(folder & "\\document")
            message.AddMemoryAttachment data, "{FILE_NAME}"
            message.SaveMessage folder & "\\message.eml"
        """)

        raw = (self.folder / "message.eml").read_bytes()
        # RFC 2047 allows 75 characters in a word, in the subject and the file names alike.
        words = re.findall(rb"=\?[^?]+\?[QB]\?[^?]*\?=", raw)
        self.assertGreater(len(words), 4)
        self.assertLessEqual(max(map(len, words)), 75)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual([part.defects for part in message.walk()], [[]] * 7)
        self.assertEqual(message["Subject"], SUBJECT)
        self.assertEqual(message["From"].addresses[0].addr_spec, "j@example.test")
        leaves = [(part.get_filename(), part.get_content()) for part in message.walk() if not part.is_multipart()]
        self.assertEqual(leaves, [(None, PLAIN), (None, HTML), ("pic.png", PICTURE), (FILE_NAME, DOCUMENT)])

    def test_we_read_what_python_writes(self):
        # As it goes out by mail, and as Python writes it to a file, with LF alone.
        for policy in email.policy.SMTP, email.policy.default:
            with self.subTest(linesep=policy.linesep):
                message = EmailMessage(policy=policy)
                message["From"] = "Jörg <j@example.test>"
                message["Subject"] = SUBJECT
                message.set_content(PLAIN, charset="iso-8859-1", cte="quoted-printable")
                message.add_alternative(HTML, subtype="html", cte="base64")
                message.get_body().add_related(PICTURE, "image", "png", cid="<pic>", filename="pic.png")
                message.add_attachment(DOCUMENT, "application", "pdf", filename=FILE_NAME)
                (self.folder / "message.eml").write_bytes(message.as_bytes())
                self.run_then_read()

    def test_python_opens_a_forwarded_message_and_reads_quoted_names(self):
        names = ['report\\', 'say "hi".txt', 'Grüße "\\".txt']
        script = 'Set message = CreateObject("Corvane.Message")\n'
        for name in names:
            quoted = name.replace('"', '""')
            script += f'message.AddStringAttachment "x", True, "{quoted}"\n'
        script += """
            inner = "Subject: inner" & vbCrLf & "Content-Type: text/plain; charset=utf-8" & vbCrLf & vbCrLf & "Grüße"
            message.AddStringAttachment inner, True, "fwd.eml", "message/rfc822"
            message.SaveMessage WScript.Arguments(0) & "\\sent.eml"
        """
        self.run_script(script, self.folder)

        message = email.message_from_bytes((self.folder / "sent.eml").read_bytes(), policy=email.policy.default)
        self.assertEqual([part.defects for part in message.walk()], [[]] * 7)
        *files, forwarded = message.iter_attachments()
        self.assertEqual([(part.get_filename(), part.get_param("name")) for part in files], [(n, n) for n in names])
        self.assertEqual(forwarded["Content-Transfer-Encoding"], "8bit")
        inner = forwarded.get_content()
        self.assertEqual((inner["Subject"], inner.get_content()), ("inner", "Grüße"))

    def test_long_texts_keep_every_character(self):
        texts = {"utf-8": JAPANESE, "shift_jis": JAPANESE, "big5": CHINESE}
        script = 'Set message = CreateObject("Corvane.Message")\n'
        for charset, text in texts.items():
            for encoding in (0, 1):
                script += f"""
                    message.Charset = "{charset}"
                    message.FromAddr = "j@example.test"
                    message.Subject = "{text}"
                    message.BodyEncoding = {encoding}
                    message.BodyText = "{text}"
                    message.SaveMessage folder & "\\{charset}-{encoding}.eml"
                """
        words = {"utf-8": MIXED, "shift_jis": JAPANESE, "big5": CHINESE}
        for charset, text in words.items():
            script += f'WScript.Echo Replace(message.EncodeHeaderText("Subject", "{text}", "{charset}", 3), vbCrLf, "|")\n'
        lines = self.run_script("folder = WScript.Arguments(0)\n" + script, self.folder)

        for (charset, text), echoed in zip(words.items(), lines, strict=True):
            with self.subTest(charset=charset, encoding="base64"):
                folded = echoed.replace("|", "\r\n")
                header = email.message_from_string(f"Subject: {folded}\r\n\r\n", policy=email.policy.default)["Subject"]
                self.assertEqual((header, header.defects), (text, ()))
        for charset, text in texts.items():
            for encoding, label in ((0, None), (1, "8bit")):
                with self.subTest(charset=charset, encoding=encoding):
                    raw = (self.folder / f"{charset}-{encoding}.eml").read_bytes()
                    message = email.message_from_bytes(raw, policy=email.policy.default)
                    self.assertEqual((message.defects, message["Subject"].defects), ([], ()))
                    self.assertEqual(message["Subject"], text)
                    self.assertEqual(message["Content-Transfer-Encoding"], label)
                    self.assertEqual(re.sub(r"[\r\n]", "", message.get_content()), text)
                    head, body = raw.split(b"\r\n\r\n", 1)
                    self.assertLessEqual(max(map(len, head.split(b"\r\n"))), 998)
                    self.assertLessEqual(max(map(len, body.split(b"\r\n"))), 76)

    def test_a_long_japanese_paragraph_is_passed_on_in_lines_that_decode_alone(self):
        # The system here cannot convert ISO-2022-JP, so the body is passed on as it came, and wrapped.
        paragraph = (JAPANESE * 4)[:600]
        raw = ("Subject: s\r\nContent-Type: text/plain; charset=iso-2022-jp\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
               .encode() + paragraph.encode("iso-2022-jp"))
        self.assertGreater(len(raw.split(b"\r\n")[-1]), 1200)
        (self.folder / "japanese.eml").write_bytes(raw)
        self.run_script("""
            Set message = CreateObject("Corvane.Message")
            message.ImportFromFile WScript.Arguments(0) & "\\japanese.eml"
            message.Subject = "t"
            message.BodyEncoding = 1
            message.SaveMessage WScript.Arguments(0) & "\\saved.eml"
        """, self.folder)

        saved = (self.folder / "saved.eml").read_bytes()
        message = email.message_from_bytes(saved, policy=email.policy.default)
        self.assertEqual((message.defects, message.get_content_charset()), ([], "iso-2022-jp"))
        lines = saved.split(b"\r\n\r\n", 1)[1].split(b"\r\n")
        self.assertLessEqual(max(map(len, lines)), 998)
        # Each line ends its run, so that the next begins in ASCII as its reader expects.
        for line in lines:
            self.assertTrue(line.startswith(b"\x1b$B") and line.endswith(b"\x1b(B"), line)
        self.assertEqual("".join(line.decode("iso-2022-jp") for line in lines), paragraph)
        self.assertGreater(len(lines), 16)

    def test_a_long_display_name_folds_into_lines_that_mail_carries(self):
        name = "漢字かな交じり文" * 15
        longer = name * 3
        lines = self.run_script(f"""
            folder = WScript.Arguments(0)
            Set writer = CreateObject("Corvane.Message")
            writer.Charset = "utf-8"
            writer.FromAddr = "{name} <j@example.test>"
            writer.Subject = "hi"
            writer.BodyText = "hi"
            writer.SaveMessage folder & "\\long-name.eml"
            Set reader = CreateObject("Corvane.Message")
            reader.ImportFromFile folder & "\\long-name.eml"
            WScript.Echo CStr(reader.FromFriendlyName = "{name}") & " " & reader.PureFromAddr
            For Each encoding In Array(2, 3)
                header = writer.EncodeHeaderText("From", "{longer} <j@example.test>", "utf-8", encoding)
                WScript.Echo Replace(header, vbCrLf, "|")
            Next
        """, self.folder)
        self.assertEqual((len(lines), lines[0]), (3, "True j@example.test"))

        head = (self.folder / "long-name.eml").read_bytes().split(b"\r\n\r\n", 1)[0].decode()
        folded = [echoed.replace("|", "\r\n") for echoed in lines[1:]]
        for from_text, expected in [(head, name)] + [(f"From: {text}", longer) for text in folded]:
            self.assertLessEqual(max(map(len, from_text.encode().split(b"\r\n"))), 998)
            # Python's address parser keeps the blank between two words of a name, which RFC 2047 drops, as its
            # decoder of encoded words does.
            raw = email.message_from_string(from_text + "\r\n\r\n", policy=email.policy.compat32)["From"]
            display_name, address = email.utils.parseaddr(re.sub(r"\r\n[ \t]", " ", raw))
            decoded = str(email.header.make_header(email.header.decode_header(display_name)))
            self.assertEqual((decoded.rstrip(), address), (expected, "j@example.test"))

    def test_a_reply_keeps_the_text_that_the_charset_cannot_hold(self):
        reply = "Привет, Grüße"
        (self.folder / "original.eml").write_bytes(b"From: a@example.test\r\nSubject: hi\r\n\r\nhello\r\n")
        self.run_script(f"""
            folder = WScript.Arguments(0)
            For Each charset In Array("", "iso-8859-1")
                Set message = CreateObject("Corvane.Message")
                message.ImportFromFile folder & "\\original.eml"
                If charset <> "" Then message.Charset = charset
                message.Subject = "Re: {reply}"
                message.BodyText = "{reply}"
                message.SaveMessage folder & "\\reply" & charset & ".eml"
            Next
        """, self.folder)
        for name in ["reply.eml", "replyiso-8859-1.eml"]:
            message = email.message_from_bytes((self.folder / name).read_bytes(), policy=email.policy.default)
            self.assertEqual((message.defects, message["Subject"], message.get_content()), ([], "Re: " + reply, reply))

    def test_an_html_mail_from_python_gets_a_readable_plain_text(self):
        quote = "Tom's \"best\" <offer> & more"
        prices = "Preise in Köln"
        paragraph = "It&rsquo;s here &mdash; at last&hellip; &#8220;Don&#x27;t wait&#8221;"
        message = EmailMessage()
        message["From"] = "shop@example.test"
        message.set_content(f"""<html><head><title>News</title></head><body>
            <h1>{html.escape(quote)}</h1><h2>{prices}</h2>
            <table><tr><th>Item</th><th>Price</th></tr>
              <tr><td>Tea</td><td>&euro;5</td></tr></table>
            <p>{paragraph}</p>
            <pre>  a = 1
  b = 2</pre></body></html>""", subtype="html")
        (self.folder / "news.eml").write_bytes(message.as_bytes())

        lines = [quote, prices, "Item\tPrice", "Tea\t€5", "", html.unescape(paragraph), "", "  a = 1", "  b = 2", ""]
        expected = "|".join(lines).replace("\t", "~").replace('"', '""')
        printed = self.run_script(f"""
            Set reader = CreateObject("Corvane.Message")
            reader.ImportFromFile WScript.Arguments(0) & "\\news.eml"
            WScript.Echo CStr(Replace(Replace(reader.AltBodyText, vbCrLf, "|"), vbTab, "~") = "{expected}")
        """, self.folder)
        self.assertEqual(printed, ["True"])

    def test_folded_headers_unfold_as_python_reads_them(self):
        folds = [b"Quarterly\r\n\treport", b"Quarterly\r\n report", b"Quarterly \r\n\t report",
                 b"=?utf-8?q?Gr=C3=BC?=\r\n =?utf-8?q?=C3=9Fe?=", b"=?utf-8?q?Gr=C3=BC?=\r\n\t=?utf-8?q?=C3=9Fe?=",
                 b"=?utf-8?b?R3LDvMOfZQ==?=\r\n\tand =?iso-8859-1?q?K=F6ln?="]
        script = 'Set reader = CreateObject("Corvane.Message")\n'
        for number, fold in enumerate(folds):
            (self.folder / f"{number}.eml").write_bytes(b"From: a@example.test\r\nSubject: " + fold + b"\r\n\r\nhi\r\n")
            subject = email.message_from_bytes(fold.join([b"Subject: ", b"\r\n\r\n"]), policy=email.policy.default)
            expected = str(subject["Subject"]).replace('"', '""')
            script += f"""
                reader.ImportFromFile WScript.Arguments(0) & "\\{number}.eml"
                WScript.Echo CStr(reader.Subject = "{expected}")
            """
        # A word that its sender folded in the middle still reads whole.
        (self.folder / "cut.eml").write_bytes(b"Subject: =?utf-8?q?Gr=C3=BC\r\n\t=C3=9Fe?= aus\r\n\r\nhi\r\n")
        script += """
            reader.ImportFromFile WScript.Arguments(0) & "\\cut.eml"
            WScript.Echo CStr(reader.Subject = "Grüße aus")
        """
        self.assertEqual(self.run_script(script, self.folder), ["True"] * (len(folds) + 1))

    def test_a_body_without_a_usable_charset_keeps_its_text_through_a_rebuild(self):
        cases = {
            "unknown": (b"Content-Type: text/plain; charset=X-UNKNOWN\r\nContent-Transfer-Encoding: 8bit\r\n",
                        "utf-8", "Envoyé"),
            "untyped": (b"", "utf-8", "Envoyé"),
            "us-ascii": (b"Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 8bit\r\n",
                         "utf-8", "Envoyé"),
            "latin-1": (b"Content-Type: text/plain\r\n", "latin-1", "café"),
        }
        script = "folder = WScript.Arguments(0)\n"
        for name, (headers, codec, text) in cases.items():
            raw = b"From: a@example.test\r\nSubject: s\r\n" + headers + b"\r\n" + text.encode(codec)
            (self.folder / f"{name}.eml").write_bytes(raw)
            script += f"""
                Set message = CreateObject("Corvane.Message")
                message.ImportFromFile folder & "\\{name}.eml"
                WScript.Echo CStr(message.BodyText = "{text}")
                message.Subject = "t"
                message.SaveMessage folder & "\\{name}-saved.eml"
            """
        self.assertEqual(self.run_script(script, self.folder), ["True"] * len(cases))
        for name, (_, _, text) in cases.items():
            with self.subTest(name):
                raw = (self.folder / f"{name}-saved.eml").read_bytes()
                saved = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertEqual((saved.defects, saved["Subject"], saved.get_content()), ([], "t", text))

    def test_a_rebuild_keeps_the_label_and_bytes_of_a_body_that_the_script_left_alone(self):
        # Bytes 0x80 to 0x9F under a Latin-1 label: UTF-8 mislabelled, or windows-1252 text.
        latin1 = b"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
        alternative = (b'Content-Type: multipart/alternative; boundary="b"\r\n\r\n--b\r\n' + latin1 +
                       b"quoted-printable\r\n\r\nDISCOVER=C3=86\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n"
                       b"Content-Transfer-Encoding: 8bit\r\n\r\n<p>Gr\xc3\xbc\xc3\x9fe =80</p>\r\n--b--\r\n")
        cases = {
            "mislabelled": latin1 + b"quoted-printable\r\n\r\nDISCOVER=C3=86\r\n",
            "c1": latin1 + b"quoted-printable\r\n\r\n=80 and =9F caf=E9\r\n",
            "quotes": latin1 + b"8bit\r\n\r\n\x93quoted\x94 caf\xe9\r\n",
            "base64": latin1 + b"base64\r\n\r\nk3F1b3RlZJQgY2Fm6Q0K\r\n",
            "windows-1252": b"Content-Type: text/plain; charset=windows-1252\r\n\r\n\x80 \x93q\x94\r\n",
            "alternative": alternative,
        }
        script = "folder = WScript.Arguments(0)\n"
        for name, rest in cases.items():
            (self.folder / f"{name}.eml").write_bytes(b"From: a@example.test\r\nSubject: s\r\n" + rest)
            script += f"""
                Set message = CreateObject("Corvane.Message")
                message.ImportFromFile folder & "\\{name}.eml"
                message.Subject = "t"
                message.SaveMessage folder & "\\{name}-saved.eml"
            """
        # Text that a script sets is held to the label, after a parse too.
        script += """
            Set message = CreateObject("Corvane.Message")
            message.ImportFromFile folder & "\\c1.eml"
            message.BodyText = "€ Grüße"
            message.SaveMessage folder & "\\set.eml"
            Set message = CreateObject("Corvane.Message")
            message.ImportFromFile folder & "\\mislabelled.eml"
            message.BodyText = message.BodyText
            message.SaveMessage folder & "\\set-again.eml"
        """
        self.run_script(script, self.folder)

        def texts(raw):
            message = email.message_from_bytes(raw, policy=email.policy.default)
            parts = [part for part in message.walk() if part.get_content_maintype() == "text"]
            return [(p.get_content_charset(), p.get_payload(decode=True).rstrip(), p.get_content()) for p in parts]
        for name in cases:
            with self.subTest(name):
                original = texts((self.folder / f"{name}.eml").read_bytes())
                saved = (self.folder / f"{name}-saved.eml").read_bytes()
                self.assertEqual(email.message_from_bytes(saved, policy=email.policy.default)["Subject"], "t")
                self.assertEqual(texts(saved), original)
        for name, text in {"set": "€ Grüße", "set-again": "DISCOVERÃ†"}.items():
            saved = email.message_from_bytes((self.folder / f"{name}.eml").read_bytes(), policy=email.policy.default)
            self.assertEqual((saved.get_content_charset(), saved.get_content().rstrip()), ("utf-8", text))

    def test_soft_breaks_that_end_in_lf_alone_join_their_lines(self):
        # Python writes a soft break as "=" LF, and Unix tools store mail with CRLF headers and such a body.
        message = EmailMessage()
        message["Subject"] = "qp"
        message.set_content("the answer is wrong, " * 12 + "\nSchöne Grüße " * 8, cte="quoted-printable")
        lf = message.as_bytes()
        head, body = lf.split(b"\n\n", 1)
        self.assertIn(b"=\n", body)
        cases = {"mixed": head.replace(b"\n", b"\r\n") + b"\r\n\r\n" + body,
                 "crlf": lf.replace(b"\n", b"\r\n").replace(b"=\r\n", b"=\n")}
        script = 'Set reader = CreateObject("Corvane.Message")\n'
        for name, raw in cases.items():
            (self.folder / f"{name}.eml").write_bytes(raw)
            expected = email.message_from_bytes(raw, policy=email.policy.default).get_content()
            self.assertNotIn("answr", expected)
            expected = expected.replace("\r\n", "\n").replace('"', '""').replace("\n", '" & vbLf & "')
            script += f"""
                reader.ImportFromFile WScript.Arguments(0) & "\\{name}.eml"
                WScript.Echo CStr(Replace(reader.BodyText, vbCrLf, vbLf) = "{expected}")
            """
        self.assertEqual(self.run_script(script, self.folder), ["True"] * len(cases))

    def test_text_beyond_what_the_charset_holds_goes_in_utf8(self):
        cases = {("iso-8859-1", "€ Grüße"): "utf-8", ("us-ascii", "€ Grüße"): "utf-8",
                 ("iso-8859-1", "Grüße"): "iso-8859-1"}
        script = "folder = WScript.Arguments(0)\n"
        for index, (charset, text) in enumerate(cases):
            script += f"""
                Set message = CreateObject("Corvane.Message")
                message.Charset = "{charset}"
                message.Subject = "{text}"
                message.BodyText = "{text}"
                message.SaveMessage folder & "\\{index}.eml"
            """
        self.run_script(script, self.folder)
        for index, ((charset, text), label) in enumerate(cases.items()):
            with self.subTest(charset=charset, text=text):
                raw = (self.folder / f"{index}.eml").read_bytes()
                message = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertEqual((message.defects, message["Subject"], message.get_content()), ([], text, text))
                self.assertEqual(message.get_content_charset(), label)
                self.assertIn(f"Subject: =?{label}?Q?".encode(), raw)

    def test_internationalised_addresses_and_groups_go_both_ways(self):
        members = ["ann@пример.испытание", "bob@example.test"]
        message = EmailMessage(policy=email.policy.SMTPUTF8)
        message["From"] = "Jörg <jörg@bücher.example>"
        message["To"] = f"Team: {members[0]}, {members[1]};"
        message["Cc"] = "undisclosed-recipients:;"
        message.set_content("hi")
        (self.folder / "sent.eml").write_bytes(message.as_bytes())

        pure = ", ".join(members)
        lines = self.run_script(f"""
            folder = WScript.Arguments(0)
            Set reader = CreateObject("Corvane.Message")
            reader.ImportFromFile folder & "\\sent.eml"
            WScript.Echo CStr(reader.FromAddr = "Jörg <jörg@bücher.example>")
            WScript.Echo CStr(reader.PureFromAddr & "|" & reader.PureToAddr & "|" & reader.PureCCAddr = \
                "jörg@bücher.example|{pure}|")
            Set writer = CreateObject("Corvane.Message")
            writer.FromAddr = reader.FromAddr
            writer.ToAddr = reader.ToAddr
            writer.SaveMessage folder & "\\written.eml"
            WScript.Echo CStr(writer.PureFromAddr & "|" & writer.PureToAddr = "jörg@bücher.example|{pure}")
        """, self.folder)
        self.assertEqual(lines, ["True"] * 3)

        # Python reads unencoded UTF-8 headers only from text.
        written = (self.folder / "written.eml").read_bytes().decode()
        message = email.message_from_string(written, policy=email.policy.default)
        self.assertEqual(message["From"].addresses[0].addr_spec, "jörg@bücher.example")
        self.assertEqual([(group.display_name, [address.addr_spec for address in group.addresses])
                          for group in message["To"].groups], [("Team", members)])

    def test_addresses_go_in_utf8_and_names_read_back_in_any_charset(self):
        # The second byte of 表 in Shift_JIS is a backslash.
        cases = {"iso-8859-1": ("é@x.example", "é.txt"), "shift_jis": ("表@x.example", "表.txt")}
        script = "folder = WScript.Arguments(0)\n"
        for charset, (address, name) in cases.items():
            script += f"""
                Set message = CreateObject("Corvane.Message")
                message.Charset = "{charset}"
                message.ToAddr = "{address} (É)"
                message.AddStringAttachment "x", True, "{name}"
                message.SaveMessage folder & "\\{charset}.eml"
                Set reader = CreateObject("Corvane.Message")
                reader.ImportFromFile folder & "\\{charset}.eml"
                WScript.Echo CStr(message.PureToAddr & "|" & reader.PureToAddr & "|" & reader.Attachments(1).Filename = \
                    "{address}|{address}|{name}")
            """
        self.assertEqual(self.run_script(script, self.folder), ["True"] * len(cases))

        for charset, (address, name) in cases.items():
            with self.subTest(charset=charset):
                raw = (self.folder / f"{charset}.eml").read_bytes()
                self.assertIn(b"\r\nTo: " + address.encode() + b" (", raw)
                # Python reads unencoded UTF-8 headers only from text.
                message = email.message_from_string(raw.decode(), policy=email.policy.default)
                self.assertEqual([part.defects for part in message.walk()], [[]] * 3)
                self.assertEqual(message["To"].addresses[0].addr_spec, address)
                self.assertEqual([part.get_filename() for part in message.iter_attachments()], [name])

    def test_names_in_double_byte_charsets_are_encoded_words(self):
        # The ideographic space is 81 40 in Shift_JIS, 一 is A4 40 in Big5, and 丂乢乗 are 81 40, 81 5F and 81 5C in
        # GBK: second bytes that are "@", "_" or a backslash.
        cases = {"shift_jis": ("山田　太郎", "taro@x.example"), "big5": ("一乙", "b@x.example"),
                 "gbk": ("丂乢乗", "g@x.example")}
        script = "folder = WScript.Arguments(0)\n"
        for charset, (name, address) in cases.items():
            script += f"""
                Set message = CreateObject("Corvane.Message")
                message.Charset = "{charset}"
                message.FromAddr = "{name} <{address}>"
                message.ToAddr = "{name} <{address}>"
                message.Subject = "hi"
                message.BodyText = "hi"
                message.SaveMessage folder & "\\{charset}.eml"
            """
        self.run_script(script, self.folder)
        for charset, (name, address) in cases.items():
            with self.subTest(charset=charset):
                raw = (self.folder / f"{charset}.eml").read_bytes()
                head = raw.split(b"\r\n\r\n", 1)[0]
                self.assertTrue(head.isascii())
                message = email.message_from_bytes(raw, policy=email.policy.default)
                unparsed = email.message_from_bytes(raw, policy=email.policy.compat32)
                for header in ["From", "To"]:
                    value = unparsed[header]
                    # RFC 2047 allows a word in a phrase letters, digits and "!*+-/=_" alone.
                    words = re.findall(rf"=\?{charset}\?Q\?([^?]*)\?=", value)
                    self.assertTrue(words)
                    self.assertTrue(all(re.fullmatch(r"[A-Za-z0-9!*+\-/=_]+", word) for word in words), words)
                    self.assertEqual([pair[1] for pair in email.utils.getaddresses([value])], [address])
                    self.assertEqual(email.utils.parseaddr(value)[1], address)
                    # The blank before the address travels inside the word, where Python keeps it.
                    addresses = [(a.display_name.rstrip(), a.addr_spec) for a in message[header].addresses]
                    self.assertEqual(addresses, [(name, address)])

    def test_long_ascii_headers_fold_into_lines_that_mail_carries(self):
        subject, letters, quoted, added = "word " * 400, "A" * 1200, "Quoted Name " * 100, "val " * 300
        lines = self.run_script(f"""
            Set message = CreateObject("Corvane.Message")
            message.FromAddr = "{letters} <a@x.example>"
            message.ToAddr = \"\"\"{quoted}\"\" <b@x.example>"
            message.Subject = "{subject}"
            message.AddHeader "X-Long", "{added}"
            message.BodyText = "hi"
            message.SaveMessage WScript.Arguments(0) & "\\long.eml"
            Set reader = CreateObject("Corvane.Message")
            reader.ImportFromFile WScript.Arguments(0) & "\\long.eml"
            WScript.Echo CStr(reader.Subject = message.Subject And reader.GetHeader("X-Long") = "{added}")
            WScript.Echo CStr(reader.FromAddr = message.FromAddr And reader.ToAddr = message.ToAddr)
        """, self.folder)
        self.assertEqual(lines, ["True", "True"])

        raw = (self.folder / "long.eml").read_bytes()
        head = raw.split(b"\r\n\r\n", 1)[0]
        self.assertLessEqual(max(map(len, head.split(b"\r\n"))), 998)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual((message["Subject"], message["X-Long"]), (subject, added))
        self.assertEqual([(a.display_name, a.addr_spec) for a in message["To"].addresses], [(quoted, "b@x.example")])
        # Python's address parser keeps the blank between two encoded words of a name, which its decoder drops.
        raw_from = email.message_from_bytes(raw, policy=email.policy.compat32)["From"]
        display_name, address = email.utils.parseaddr(re.sub(r"\r\n[ \t]", " ", raw_from))
        decoded = str(email.header.make_header(email.header.decode_header(display_name)))
        self.assertEqual((decoded.rstrip(), address), (letters, "a@x.example"))

    def test_headers_of_a_utf7_message_are_read_by_python(self):
        self.run_script("""
            Set message = CreateObject("Corvane.Message")
            message.Charset = "utf-7"
            message.FromAddr = "Jörg <a@x.org>"
            message.Subject = "Grüße"
            message.BodyText = "Grüße"
            message.SaveMessage WScript.Arguments(0) & "\\utf7.eml"
        """, self.folder)
        message = email.message_from_bytes((self.folder / "utf7.eml").read_bytes(), policy=email.policy.default)
        sender = message["From"].addresses[0]
        self.assertEqual((sender.display_name.rstrip(), sender.addr_spec, message["Subject"]), ("Jörg", "a@x.org", "Grüße"))
        self.assertEqual((message.get_content_charset(), message.get_content().rstrip()), ("utf-7", "Grüße"))

    def test_domains_convert_as_in_python(self):
        script = 'Set message = CreateObject("Corvane.Message")\n'
        expected = []
        for prefix, domain in [("jörg@", "Bücher.example"), ("a@", "пример.испытание"), ("a@", "straße.example"),
                               ("", "例え。テスト"), ("a@", "𠀀.example"), ("a@", "plain.example")]:
            encoded = domain.encode("idna")
            ascii_form, unicode_form = prefix + encoded.decode(), prefix + encoded.decode("idna")
            script += f'WScript.Echo CStr(message.EscapeIdnDomain("{prefix + domain}") = "{ascii_form}")\n'
            script += f'WScript.Echo CStr(message.UnescapeIdnDomain("{ascii_form}") = "{unicode_form}")\n'
            expected += ["True", "True"]
        self.assertEqual(self.run_script(script), expected)

    def test_a_senders_file_name_or_a_title_cannot_end_its_markup(self):
        names = {"one": "x' onerror='alert(1)'.png", "two": "q&amp;a.png"}
        message = EmailMessage()
        message.set_content("<img src='cid:one'><img src=\"cid:two\">", subtype="html")
        for cid, name in names.items():
            message.add_related(name.encode(), "image", "png", cid=f"<{cid}>", filename=name)
        (self.folder / "message.eml").write_bytes(message.as_bytes(policy=email.policy.SMTP))
        title = "</title><script>alert(1)</script> & \"q\""
        printed = self.run_script(f"""
            Set message = CreateObject("Corvane.Message")
            message.ImportFromFile WScript.Arguments(0) & "\\message.eml"
            WScript.Echo message.GetBodyWithEmbeddedObjects(WScript.Arguments(0), "d")
            WScript.Echo message.GetHtmlFromPlain("text", "{title.replace('"', '""')}")
        """, self.folder)

        images = Elements(printed[0]).found
        self.assertEqual([(tag, [name for name, _ in attrs]) for tag, attrs in images], [("img", ["src"])] * 2)
        for (_, [(_, link)]), name in zip(images, names.values()):
            self.assertEqual(Path(link[2:].replace("\\", "/")).read_bytes(), name.encode())
        page = Elements("\n".join(printed[1:])).found
        self.assertEqual([tag for tag, _ in page if tag], ["html", "head", "title", "body", "pre"])
        self.assertIn(("", title), page)

    def test_pictures_in_style_sheets_folded_addresses_and_forbidden_names_are_saved_and_linked(self):
        names = ["Why?.png", 'Screenshot "final".png', "a<b>.png", "pipe|.png", "star*.png", "CON.png"]
        # One mail program folds a long address with a tab, which Python's folding would not do.
        address = "https://news.example.test/newsletters/2024/december/images/header-logo.png"
        body = ("<html><head><style>body { background: url(\"cid:bg1\") }</style></head><body>"
                "<table><tr><td style=\"background:url('cid:bg1') no-repeat\">"
                "<img srcset=\"cid:bg1 2x\" alt=\"a\"><img src=url(cid:bg1)>"
                f"<img src=\"{address}\">"
                + "".join(f"<img src='cid:n{number}'>" for number in range(len(names)))
                + "</td></tr></table><p>url(cid:bg1) stays text</p></body></html>")
        message = EmailMessage()
        message.set_content(body, subtype="html")
        message.add_related(b"background", "image", "png", cid="<bg1>", filename="bg1.png")
        message.add_related(b"logo", "image", "png", filename="header-logo.png")
        message.get_payload()[-1]["Content-Location"] = "LOCATION"
        for number, name in enumerate(names):
            message.add_related(name.encode(), "image", "png", cid=f"<n{number}>", filename=name)
        raw = message.as_bytes(policy=email.policy.SMTP)
        folded = address.replace("/images", "/\r\n\timages").encode()
        (self.folder / "message.eml").write_bytes(raw.replace(b"LOCATION", folded))
        printed = self.run_script("""
            Set message = CreateObject("Corvane.Message")
            message.ImportFromFile WScript.Arguments(0) & "\\message.eml"
            WScript.Echo message.GetBodyWithEmbeddedObjects(WScript.Arguments(0), "d")
        """, self.folder)

        def picture(link):
            return Path(link[2:].replace("\\", "/")).read_bytes()

        found = Elements("".join(printed)).found
        tags = [(tag, attrs) for tag, attrs in found if tag]
        # Each attribute is read whole.
        self.assertEqual([(tag, [name for name, _ in attrs]) for tag, attrs in tags],
                         [("html", []), ("head", []), ("style", []), ("body", []), ("table", []), ("tr", []),
                          ("td", ["style"]), ("img", ["srcset", "alt"])] + [("img", ["src"])] * (2 + len(names))
                         + [("p", [])])
        sheet = re.fullmatch(r'body \{ background: url\("(.*)"\) \}', found[3][1])[1]
        style = re.fullmatch(r"background:url\('(.*)'\) no-repeat", tags[6][1][0][1])[1]
        srcset = re.fullmatch(r"(.*) 2x", tags[7][1][0][1])[1]
        self.assertEqual([picture(link) for link in (sheet, style, srcset)], [b"background"] * 3)
        # A value that only holds the reference in another form is no style sheet.
        self.assertEqual(tags[8][1], [("src", "url(cid:bg1)")])
        self.assertEqual(picture(tags[9][1][0][1]), b"logo")
        self.assertEqual([picture(attrs[0][1]) for _, attrs in tags[10:10 + len(names)]],
                         [name.encode() for name in names])
        self.assertIn(("", "url(cid:bg1) stays text"), found)

    def test_each_message_has_a_folder_of_its_own(self):
        # Two without a Message-ID, and a third that copies the second's.
        ids = [None, None, "<copied@example.test>", "<copied@example.test>"]
        for number, message_id in enumerate(ids):
            message = EmailMessage()
            if message_id:
                message["Message-ID"] = message_id
            message.set_content("<img src='cid:image001.png@01DA'>", subtype="html")
            message.add_related(b"picture %d" % number, "image", "png", cid="<image001.png@01DA>",
                                filename="image001.png")
            (self.folder / f"{number}.eml").write_bytes(message.as_bytes(policy=email.policy.SMTP))
        script = "folder = WScript.Arguments(0)\n"
        for number in [*range(len(ids)), 0]:
            script += f"""
                Set message = CreateObject("Corvane.Message")
                message.ImportFromFile folder & "\\{number}.eml"
                WScript.Echo message.GetBodyWithEmbeddedObjects(folder)
            """
        script += 'WScript.Echo CStr(message.RemoveMessageDirectory())\n'
        # Each body ends in the line break that Python wrote.
        printed = [line for line in self.run_script(script, self.folder) if line]

        links = [re.fullmatch(r"<img src='Z:(.*)'>", line)[1].replace("\\", "/") for line in printed[:-1]]
        # Read again, a message finds its own folder.
        self.assertEqual(len(set(links)), len(ids))
        self.assertEqual(links[-1], links[0])
        self.assertEqual(printed[-1], "True")
        self.assertFalse(Path(links[0]).exists())
        self.assertEqual([Path(link).read_bytes() for link in links[1:-1]], [b"picture %d" % n for n in range(1, 4)])

    def test_a_message_folder_that_is_a_link_loses_nothing_behind_it(self):
        kept = self.folder / "kept"
        kept.mkdir()
        (kept / "letter.txt").write_text("mine")
        link = self.folder / "link"
        link.symlink_to(kept, target_is_directory=True)
        # Not through windows_path, which would resolve the link.
        printed = self.run_script("""
            Set message = CreateObject("Corvane.Message")
            WScript.Echo CStr(CBool(message.RemoveMessageDirectory(WScript.Arguments(0), True)))
            WScript.Echo CStr(CBool(message.RemoveMessageDirectory(WScript.Arguments(0), False)))
        """, "Z:" + str(link).replace("/", "\\"))
        self.assertEqual((kept / "letter.txt").read_text(), "mine")
        # Wine cannot remove a link to a folder, and says so.
        self.assertEqual(printed, ["False", str(not link.is_symlink())])

    def test_clearing_a_message_folder_deletes_nothing_outside_it(self):
        # The second victim's name differs from the folder's only in case, which a Unix file system tells apart.
        victim, cased = self.folder / "victim", self.folder / "DIR"
        (victim / "inner").mkdir(parents=True)
        cased.mkdir()
        for keep in victim / "keep.txt", cased / "keep.txt":
            keep.write_text("mine")
        (victim / "inner" / "deep.txt").write_text("mine too")
        folder = self.folder / "dir"
        links = ("link", victim / "keep.txt"), ("sub/link", victim / "keep.txt"), ("inner", victim / "inner"), \
            ("link", cased / "keep.txt")
        for link, target in links:
            for content_only in "True", "False":
                with self.subTest(link=link, target=str(target.relative_to(self.folder)), content_only=content_only):
                    shutil.rmtree(folder, ignore_errors=True)
                    (folder / "sub").mkdir(parents=True)
                    for own in "own.txt", "sub/own.txt":
                        (folder / own).write_text("ours")
                    (folder / link).symlink_to(target)
                    printed = self.run_script(f"""
                        Set message = CreateObject("Corvane.Message")
                        WScript.Echo CStr(CBool(message.RemoveMessageDirectory(WScript.Arguments(0), {content_only})))
                    """, folder)
                    # The link and the folders that hold it stay, and the call says that it could not clear them.
                    self.assertEqual(printed, ["False"])
                    self.assertEqual([keep.read_text() for keep in (victim / "keep.txt", cased / "keep.txt")], ["mine"] * 2)
                    self.assertEqual((victim / "inner" / "deep.txt").read_text(), "mine too")
                    left = {str(path.relative_to(folder)) for path in folder.rglob("*")}
                    self.assertEqual(left, {link, *(["sub"] if "/" in link else [])})


if __name__ == "__main__":
    unittest.main()
