/*
 * Feeds multipart/form-data bodies to CUploader and compares what it found with a short text.
 * Part, Field and File build bodies with the boundary b0und, Parse hands them to ParseRequest as a
 * byte array, and Summary reads the fields and files back through Automation. The fixture fetches
 * the two collections once, before any parse, so the tests rely on them to show the latest form.
 * Later tests go on to memory bounds, large forms, saving to disk and failing allocations.
 */
#include "upload/Uploader.h"
#include "support/Fixtures.h"

using namespace std::literals;

namespace corvane::test
{

namespace
{

// `moreHeaders` is joined straight to the Content-Disposition line, so a further header must begin
// with CR LF; without it the text becomes one more parameter. The first line is 9 bytes long,
// which tests cut off with substr(9) to write their own.
std::string Part(const std::string& parameters, const std::string& content, const std::string& moreHeaders = "")
{
    return "--b0und\r\nContent-Disposition: form-data; " + parameters + moreHeaders + "\r\n\r\n" + content + "\r\n";
}

std::string Field(const std::string& name, const std::string& value)
{
    return Part("name=\"" + name + "\"", value);
}

// The default content has four bytes, hence the size 4 in many summaries.
std::string File(const std::string& name, const std::string& filename, const std::string& content = "data")
{
    return Part("name=\"" + name + "\"; filename=\"" + filename + "\"", content, "\r\nContent-Type: image/png");
}

const std::string kEnd = "--b0und--\r\n";

class Upload : public testing::Test
{
protected:
    bool Parse(const std::string& body)
    {
        Variant request = Variant::ByteArray(body);
        return Parse(request);
    }

    bool Parse(VARIANT& request)
    {
        // 1 is neither VARIANT_TRUE nor VARIANT_FALSE, so a result that was never written does not
        // pass for success.
        VARIANT_BOOL result = 1;
        EXPECT_EQ(m_pUploader->ParseRequest(&request, &result), S_OK);
        return result == VARIANT_TRUE;
    }

    // "name=value" for each field, then "name:filename:type:size" for each file.
    std::string Summary() const
    {
        std::string text;
        for (const Value& field : m_fields.Items())
            text += field.Get("Name").Text() + "=" + field.Get("Value").Text() + " ";
        for (const Value& file : m_files.Items())
        {
            text += file.Get("Name").Text() + ":" + file.Get("Filename").Text() + ":" + file.Get("ContentType").Text() +
                    ":" + std::to_string(file.Get("Size").Int()) + " ";
        }
        return text;
    }

    // Must stay ahead of the two collections, which are initialised from it in the order of
    // declaration.
    ComPtr<CUploader> m_pUploader = CreateObject<CUploader>();
    Value m_fields = Value(m_pUploader).Get("FormElements");
    Value m_files = Value(m_pUploader).Get("FormFiles");
};

TEST_F(Upload, FindsFieldsAndFiles)
{
    // Elements come sorted by name, capitals first. Fields with the same name are joined by
    // commas, so b=1 and b=3 give b=1,3, while B stays apart. Of two files with one name the first
    // is kept, and one with an empty filename is dropped. Parts with an unclosed name, no name or
    // no blank line are passed over without failing the parse.
    const std::pair<std::string, std::string> cases[] = {
        {Field("b", "1") + Field("a", "") + Field("B", "2") + Field("b", "3") + kEnd, "B=2 a= b=1,3 "},
        {File("f", "one.png") + File("f", "two.png") + File("none", "") + kEnd, "f:one.png:image/png:4 "},
        {File("f", "C:\\dir/sub\\x.png", "\r\n\r\n") + kEnd, "f:x.png:image/png:4 "},
        {Part("filename=\"x\"; name=\"f\"", "1", "\r\nContent-Type:") + kEnd, "f:x::1 "},
        {Field("a", "filename=\"x\"") + kEnd, "a=filename=\"x\" "},
        {Part("name=\"open", "\"") + Part("id=\"x\"", "1") + "--b0und\r\n--b0und\r\nname=\"x\"\r\n" + Field("a", "1") +
             kEnd,
         "a=1 "},
        {"\r\n" + Field("a", "1") + kEnd, "a=1 "},
    };
    for (const auto& [body, summary] : cases)
    {
        EXPECT_TRUE(Parse(body));
        EXPECT_EQ(Summary(), summary) << body;
    }
}

TEST_F(Upload, TheContentTypeHeaderIsFoundByItsNameInAnyCase)
{
    // The name counts only at the start of a header line and as a whole. Blanks and tabs before
    // the value are dropped, but a blank after it stays, as the second case shows. The last case
    // has the text inside a parameter, where it is no header.
    const std::pair<std::string, std::string> cases[] = {
        {"\r\nContent-Type:image/png", "image/png"},
        {"\r\ncontent-type: \t image/png ", "image/png "},
        {"\r\nCONTENT-TYPE:  text/plain; charset=utf-8", "text/plain; charset=utf-8"},
        {"\r\nX-Content-Type: text/html\r\nContent-type:\timage/gif", "image/gif"},
        {"\r\nContent-Types: text/html", ""},
        {"\r\nContent-Type", ""},
        {"; note=\"Content-Type: text/html\"", ""},
    };
    for (const auto& [headers, type] : cases)
    {
        ASSERT_TRUE(Parse(Part("name=\"f\"; filename=\"x\"", "1", headers) + kEnd));
        EXPECT_EQ(Summary(), "f:x:" + type + ":1 ") << headers;
    }
}

TEST_F(Upload, AParameterIsFoundByItsWholeNameInAnyCase)
{
    // A part with a filename is a file, one without is a field, and one without a name is neither.
    // A name inside a longer one, such as x-filename, or inside a quoted value does not count.
    const std::pair<std::string, std::string> cases[] = {
        {"NAME=\"f\"; FILENAME=\"a.png\"", "f:a.png::4 "},
        {"xname=\"evil\"; name=\"f\"", "f=data "},
        {"Name=\"f\"; x-filename=\"a.png\"", "f=data "},
        {"filename=\"my name=\"; name=\"f\"", "f:my name=::4 "},
        {"note=\"name=\"; name=\"f\"", "f=data "},
        {"name=\"f\";filename=\"a.png\"", "f:a.png::4 "},
        {"name=\"f\"; filename=\"\"", ""},
        {"x-name=\"f\"", ""},
    };
    for (const auto& [parameters, summary] : cases)
    {
        EXPECT_TRUE(Parse(Part(parameters, "data") + kEnd));
        EXPECT_EQ(Summary(), summary) << parameters;
    }
}

TEST_F(Upload, TheBoundaryCountsOnlyAsAWholeDelimiterLine)
{
    // Each value stands right after the blank line, so one that begins with --b0und does begin a
    // line; what follows the boundary is then what rules it out. The last value is cut to 8 bytes,
    // --b0und and a lone CR, which the part's own CR LF follows.
    for (const std::string& value : {"xx--b0undyy"s, "line1\r\n--b0undogus\r\nline3"s, "--b0und!"s,
                                     "a\r\n --b0und\r\n"s, "a\r\n--b0und-\r\nb"s, "--b0und\r\n"s.substr(0, 8)})
    {
        ASSERT_TRUE(Parse(Field("a", value) + File("f", "x", value) + kEnd)) << value;
        EXPECT_EQ(m_fields.Call("Item", "a").Get("Value").Text(), value);
        EXPECT_EQ(m_files.Call("Item", "f").Get("ValueAsArray").Bytes(), value);
    }

    // A boundary of one letter, which the data holds again and again.
    ASSERT_TRUE(
        Parse("--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nxx--byy\r\n"
              "--b\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\nline1\r\n--bogus\r\nline3\r\n--b--\r\n"));
    EXPECT_EQ(Summary(), "a=xx--byy c=line1\r\n--bogus\r\nline3 ");

    // Blanks may pad a delimiter line, and an epilogue may follow the last one.
    ASSERT_TRUE(Parse("--b0und \t\r\n" + Field("a", "1").substr(9) + "--b0und\t\r\n" + Field("b", "2").substr(9) +
                      "--b0und--\r\nepilogue\r\n" + Field("c", "3")));
    // Each substr(9) took away a plain first line, so that the padded one stands in its place.
    // Field c comes after the closing delimiter and is ignored.
    EXPECT_EQ(Summary(), "a=1 b=2 ");
}

TEST_F(Upload, ADelimiterLineMayEndInALineFeedAlone)
{
    const std::string field = "Content-Disposition: form-data; name=\"e\"\r\n\r\nv\r\n";
    const std::string file =
        "Content-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\nContent-Type: text/plain\r\n\r\nDATA\r\n";
    // The bodies mix both endings, since each delimiter line may end in its own way: the first
    // opens with CR LF and goes on with a line feed. The last one also ends without any line
    // break.
    for (const std::string& body :
         {"--b\r\n" + field + "--b\n" + file + "--b--\r\n", "--b\n" + field + "--b\n" + file + "--b--\n",
          "A preamble.\r\n--b \t\n" + field + "--b\t\n" + file + "--b--"})
    {
        ASSERT_TRUE(Parse(body)) << body;
        EXPECT_EQ(Summary(), "e=v f:f.txt:text/plain:4 ") << body;
        EXPECT_EQ(m_files.Call("Item", "f").Get("ValueAsArray").Bytes(), "DATA");
    }

    // It still begins a line that CR LF began.
    for (const std::string& value : {"x\n--b0und\ny"s, "x--b0und\n"s, "--b0und\r"s})
    {
        ASSERT_TRUE(Parse(Field("a", value) + kEnd)) << value;
        EXPECT_EQ(Summary(), "a=" + value + " ");
    }
}

TEST_F(Upload, TheFirstLineThatBeginsWithTwoDashesIsTheDelimiter)
{
    // In the third case the first line begins with x, and no later line begins with two dashes, so
    // there is no delimiter and the parse fails. A closing delimiter alone is a valid form with no
    // elements.
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"\r\n" + Field("a", "1") + kEnd, true, "a=1 "},
        {"A preamble.\r\nIn two lines.\r\n" + File("f", "x") + kEnd, true, "f:x:image/png:4 "},
        {"x--b0und\r\n" + Field("a", "1").substr(9) + "x--b0und--\r\n", false, ""},
        {"\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n", false, ""},
        {"- -b0und\r\n-\r\n", false, ""},
        // A form without fields.
        {kEnd, true, ""},
    };
    for (const auto& [body, bResult, summary] : cases)
    {
        EXPECT_EQ(Parse(body), bResult) << body;
        EXPECT_EQ(Summary(), summary) << body;
    }
}

TEST_F(Upload, ABodyCutShortOrTooLongFailsAndKeepsItsWholeParts)
{
    // A part counts only once the delimiter line after it is complete. So --b0und at the very end,
    // without a line break, loses even field a, whereas --b0und-- needs no line break and
    // succeeds.
    const std::tuple<std::string, bool, std::string> cases[] = {
        {Field("a", "1") + Field("unclosed", "2"), false, "a=1 "},
        {Field("a", "1") + File("f", "x") + "--b0und-", false, "a=1 "},
        {Field("a", "1") + "--b0und", false, ""},
        {Field("a", "1") + "--b0und  ", false, ""},
        {Field("a", "1") + "--b0und--", true, "a=1 "},
    };
    for (const auto& [body, bResult, summary] : cases)
    {
        EXPECT_EQ(Parse(body), bResult) << body;
        EXPECT_EQ(Summary(), summary) << body;
    }

    // With the walk's limit lowered: one part more than it takes fails too.
    for (const auto& [nParts, bResult] : {std::pair(2, true), std::pair(3, false)})
    {
        const auto pUploader = CreateObject<CUploader>();
        std::string body;
        for (int i = 0; i < nParts; ++i)
            body += Field(std::string(1, static_cast<char>('a' + i)), "1");
        // The second argument is the limit on parts. With 2, a form of three parts fails but keeps
        // its first two, so the count is 2 either way. The names a, b and c differ, as equal ones
        // would be joined into one element.
        EXPECT_EQ(pUploader->ParseBody(bstring(btext(body + kEnd)), 2), bResult) << nParts;
        EXPECT_EQ(Value(pUploader).Get("FormElements").Get("Count"), 2);
    }
}

TEST_F(Upload, OnlyAByteArrayReplacesTheLastForm)
{
    ASSERT_TRUE(Parse(Field("a", "1") + kEnd));
    const Value field = m_fields.Call("Item", "a");
    Variant text(bstring("--b0und\r\n"));
    // A string is refused before the old form is touched. A byte array without a delimiter fails
    // too, but by then the old form is gone.
    EXPECT_FALSE(Parse(text));
    EXPECT_EQ(Summary(), "a=1 ");
    EXPECT_FALSE(Parse("no line break"));
    EXPECT_EQ(Summary(), "");
    // An element that the caller still holds keeps its value after the form it came from has been
    // replaced.
    EXPECT_EQ(field.Get("Value"), "1");
}

TEST_F(Upload, ItemTakesANameOrAPosition)
{
    ASSERT_TRUE(Parse(Field("c", "3") + Field("a", "1") + Field("b", "2") + kEnd));
    // Positions count from 1 in the order of the names, not of the body: a, b and c hold 1, 2 and
    // 3. They are asked for out of order and twice, so that no lookup may depend on the one
    // before.
    for (const int nPosition : {3, 1, 2, 2})
        EXPECT_EQ(m_fields.Call("Item", nPosition).Get("Value"), std::to_string(nPosition));
    // An unknown name is no error but gives an empty element. Names are matched by case here, so
    // "A" does not find "a", and a field's name finds no file.
    EXPECT_EQ(m_fields.Call("Item", "A").Get("Value"), "");
    EXPECT_EQ(m_files.Call("Item", "a").Get("Size"), 0);
    EXPECT_EQ(m_fields.Get("Count"), 3);
    // Positions run from 1 to the count, so 0 and 4 are both outside; a byte array is neither a
    // name nor a position.
    for (const Value& position : {Value(0), Value(4), Value::ByteArray("1")})
        EXPECT_EQ(m_fields.TryCall("Item", position), E_INVALIDARG);
}

TEST_F(Upload, ABodyCutAnywhereIsNeverReadPastItsEnd)
{
    constexpr size_t kPage = 4096;
    char* pPages = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    // Only the first of the two pages becomes readable. Each body is laid right against its end,
    // so reading a single byte too far faults.
    VirtualAlloc(pPages, kPage, MEM_COMMIT, PAGE_READWRITE);

    const std::string field = Field("a", "1"), file = File("f", "x"), body = field + file + kEnd;
    const size_t nBoundary = "--b0und"s.size();
    for (size_t nLength = 0; nLength <= body.size(); ++nLength)
    {
        // One dimension of one-byte elements over memory that the array does not own. A body of 10
        // bytes starts at offset 4086 of the page; a length of 0 gives an empty array at its very
        // end.
        SAFEARRAY array = {1, 0, 1, 0, pPages + kPage - nLength, {{static_cast<ULONG>(nLength), 0}}};
        body.copy(static_cast<char*>(array.pvData), nLength);
        VARIANT request = {};
        request.vt = VT_ARRAY | VT_UI1;
        request.parray = &array;

        // Whole, or its first line alone; the closing delimiter needs no line break.
        EXPECT_EQ(Parse(request), nLength == nBoundary + 2 || nLength >= body.size() - 2);
        // A part appears when the delimiter after it is complete, 7 bytes of boundary and 2 more.
        // For the field these are CR LF, for the file the two closing dashes.
        EXPECT_EQ(Summary(), (nLength >= field.size() + nBoundary + 2 ? "a=1 "s : ""s) +
                                 (nLength >= field.size() + file.size() + nBoundary + 2 ? "f:x:image/png:4 " : ""));
    }
    VirtualFree(pPages, 0, MEM_RELEASE);
}

TEST_F(Upload, TakesAHundredThousandParts)
{
    constexpr int kParts = 100'000;
    std::string body = Repeat(Field("same", "0123456789abcdefghi"), kParts);
    for (int i = 0; i < kParts; ++i)
        body += Field("ä" + std::to_string(i), "ö");
    ASSERT_TRUE(Parse(body + kEnd));
    // Set after the parse, so the names and values have to be decoded when they are read.
    m_pUploader->put_Codepage(CP_UTF8);

    // Each value has 19 characters, and 99,999 commas join them: 1,900,000 + 99,999 = 1,999,999.
    EXPECT_EQ(m_fields.Call("Item", "same").Get("Value").Text().size(), kParts * 20u - 1);
    ASSERT_EQ(m_fields.Get("Count"), kParts + 1);
    // "same" sorts before the names that begin with ä and takes position 1, so the others start at
    // 2.
    for (int i = 2; i <= kParts + 1; ++i)
        ASSERT_EQ(m_fields.Call("Item", i).Get("Value").Text(), "ö");
}

TEST_F(Upload, AClientsFileNameCannotLeaveTheFolder)
{
    const TempFolder folder;
    // Without a name from the caller, SaveToDisk uses the client's. Each of these must be refused:
    // the parent folder, a stream, an embedded NUL, which the s suffix keeps in the string, and
    // two device names, one with an extension. Refusal is a False result, as a failed HRESULT
    // would throw in Call.
    for (const std::string& name : {".."s, "a:stream"s, "a.asp\0.png"s, "NUL"s, "com1.png"s})
    {
        ASSERT_TRUE(Parse(File("f", name) + kEnd));
        EXPECT_FALSE(m_files.Call("Item", 1).Call("SaveToDisk", folder.Path())) << name;
    }
    // The file is still the one sent as com1.png; a name from the caller takes its place and
    // works.
    EXPECT_TRUE(m_files.Call("Item", 1).Call("SaveToDisk", folder.Path() + "\\", "callers.png"));
    EXPECT_FALSE(m_files.Call("Item", 1).Call("SaveToDisk", folder / "missing", "x"));

    ASSERT_TRUE(Parse(File("f", "..\\..\\up.png", AllBytes()) + kEnd));
    EXPECT_TRUE(m_files.Call("Item", 1).Call("SaveToDisk", folder.Path()));
    // The listing also proves that none of the refused saves left a file in the folder.
    EXPECT_EQ(folder.Names(), (std::vector{"callers.png"s, "up.png"s}));
    EXPECT_EQ(ReadBytes(folder / "up.png"), AllBytes());
    EXPECT_EQ(m_files.Call("Item", 1).Get("ValueAsArray").Bytes(), AllBytes());
}

TEST_F(Upload, AFileNameLosesItsFolderOnlyAfterItIsDecoded)
{
    // In Shift_JIS the second byte of 表 and of ソ is a backslash.
    const std::tuple<std::wstring, int, std::string> cases[] = {
        {L"表.txt", 932, "表.txt"},
        {L"C:\\ソフト\\表示.txt", 932, "表示.txt"},
        {L"/home/ソ/能.txt", 932, "能.txt"},
        {L"C:\\фото\\снимок.png", CP_UTF8, "снимок.png"},
        {L"C:\\dir/Grüße.txt", 1252, "Grüße.txt"},
    };
    for (const auto& [name, nCodepage, filename] : cases)
    {
        SCOPED_TRACE(filename);
        const TempFolder folder;
        // The name goes out as bytes of the case's code page, as a client would send it. For 932
        // that puts backslash bytes inside characters, where a cut before decoding would split
        // them.
        const std::string sent(ToBytes(name, nCodepage).view());
        // The code page may be set before or after the parse, with the same outcome. The 0 undoes
        // the setting of the round before.
        for (const bool bCodepageFirst : {true, false})
        {
            m_pUploader->put_Codepage(bCodepageFirst ? nCodepage : 0);
            ASSERT_TRUE(Parse(File("f", sent) + kEnd));
            m_pUploader->put_Codepage(nCodepage);
            EXPECT_EQ(m_files.Call("Item", 1).Get("Filename").Text(), filename);
        }
        EXPECT_TRUE(m_files.Call("Item", 1).Call("SaveToDisk", folder.Path()));
        EXPECT_EQ(folder.Names(), std::vector{filename});
    }
}

TEST_F(Upload, SavingWithoutAFolderFailsAndWritesNothing)
{
    // The process id keeps test programs that run side by side from seeing each other's files.
    const std::string stored = "upload-" + std::to_string(GetCurrentProcessId()) + ".txt", given = "given-" + stored;
    ASSERT_TRUE(Parse(File("f", stored) + kEnd));
    const Value file = m_files.Call("Item", 1);
    EXPECT_FALSE(file.Call("SaveToDisk", ""));
    EXPECT_FALSE(file.Call("SaveToDisk", "", given));
    for (const std::string& name : {stored, given})
    {
        // An empty folder joined to a name with a backslash would point to the root of the current
        // drive, so that is where to look.
        const std::string inRoot = "\\" + name;
        EXPECT_FALSE(Exists(inRoot)) << inRoot;
        // Clears up after a failed check, so that a stray file does not fail a later run; with no
        // file it has no effect.
        DeleteFileA(inRoot.c_str());
    }
}

TEST_F(Upload, StaysUsableWhenMemoryRunsOut)
{
    Variant request = Variant::ByteArray(Field("a", "1") + Field("a", "2") + File("f", "x") + kEnd);
    VARIANT_BOOL result;
    // After each call the collections must still be readable, as Summary throws if they are not.
    // Its text is left unchecked there, because a failed parse may leave a different form.
    FailEachAllocation([&] { return m_pUploader->ParseRequest(&request, &result); }, [&] { Summary(); });
    // The values are 1,2 and no longer, so the repeated parses have not added to one another.
    EXPECT_EQ(Summary(), "a=1,2 f:x:image/png:4 ");
}

} // namespace

} // namespace corvane::test
