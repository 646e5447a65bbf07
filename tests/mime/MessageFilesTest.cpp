#include "mime/MessageFixture.h"

#include <regex>

namespace corvane::test
{

namespace
{

using Names = std::vector<std::string>;

class MessageFiles : public MessageFixture
{
protected:
    // An HTML body and, for each text of headers, a picture.
    void ParseHtml(const std::string& html, const std::vector<std::string>& pictures)
    {
        std::vector<std::string> parts{"Content-Type: text/html\n\n" + html};
        for (const std::string& headers : pictures)
            parts.push_back("Content-Type: image/png" + headers + "\n\nPNG");
        ParseParts(parts);
    }

    std::string Embed(const char* pszVirtualPath, int nMode) const
    {
        return m_message.Call("GetBodyWithEmbeddedObjectsEx", m_folder.Path(), pszVirtualPath, "d", nMode).Text();
    }

    const TempFolder m_folder;
};

TEST_F(MessageFiles, AttachmentsComeFromFilesAndMemory)
{
    EXPECT_FALSE(m_message.Call("AddAttachment", m_folder / "missing"));
    EXPECT_FALSE(m_message.Call("AddMemoryAttachment", "no array", "a"));
    EXPECT_TRUE(m_message.Call("AddAttachment", m_folder.Write("all.zip", AllBytes())));
    EXPECT_TRUE(m_message.Call("AddMemoryAttachment", Value::ByteArray(""), "<none>", "text/html"));
    EXPECT_TRUE(m_message.Call("AddStringAttachment", "é", false, "ansi.txt"));
    EXPECT_TRUE(m_message.Call("AddStringAttachment", "é", true, "utf8.txt"));
    EXPECT_FALSE(m_message.Get("HasAttachments"));

    ASSERT_TRUE(m_message.Call("SaveMessage", m_folder / "m.eml"));
    ASSERT_TRUE(m_message.Call("ImportFromFile", m_folder / "m.eml"));
    std::string summary;
    for (const Value& item : m_message.Get("Attachments").Items())
        summary += item.Get("Filename").Text() + ":" + item.Get("ContentType").Text() + ":" +
                   std::to_string(item.Get("Size").Int()) + " ";
    EXPECT_EQ(summary,
              "all.zip:application/zip:256 att1.html:text/html:0 ansi.txt:text/plain:1 utf8.txt:text/plain:2 ");
    EXPECT_EQ(Attachment(1).Get("ContentAsArray").Bytes(), AllBytes());

    const Value attachments = m_message.Get("Attachments");
    EXPECT_FALSE(attachments.Call("Remove", 0));
    EXPECT_FALSE(attachments.Call("Remove", 5));
    EXPECT_TRUE(attachments.Call("Remove", 4));
    EXPECT_FALSE(Contains(Raw(), "utf8.txt"));
}

TEST_F(MessageFiles, SavingAnAttachmentNeverOpensADevice)
{
    for (const std::string name : {"NUL", "nul.txt", "COM1", "..", "\"\""})
    {
        Parse("Content-Type: x/y; name=" + name + "\n\ndata");
        EXPECT_FALSE(Attachment(1).Call("SaveFile", m_folder.Path())) << name;
        EXPECT_FALSE(Attachment(1).Call("SaveFile", m_folder.Path(), Attachment(1).Get("FilenameAsIs"))) << name;
    }
    // Windows ignores case, beyond ASCII too, when it compares names.
    for (const auto& [pszStored, pszGiven] : {std::pair{"nul.txt", "NUL.TXT"}, {"nul.t%C3%A4t", "Nul.T\u00c4t"}})
    {
        Parse("Content-Type: x/y; name*=utf-8''" + std::string(pszStored) + "\n\ndata");
        EXPECT_FALSE(Attachment(1).Call("SaveFile", m_folder.Path(), pszGiven)) << pszGiven;
    }
    EXPECT_TRUE(Attachment(1).Call("SaveFile", m_folder.Path(), "chosen"));
    Parse("Content-Type: image/png; name=../up\n\ndata");
    EXPECT_TRUE(Attachment(1).Call("SaveFile", m_folder / ""));
    EXPECT_EQ(m_folder.Names(), (Names{".._up", "chosen"}));
    EXPECT_EQ(ReadBytes(m_folder / "chosen"), "data");
}

TEST_F(MessageFiles, AFailedImportLeavesTheMessage)
{
    Parse("Subject: kept\n\nbody");
    EXPECT_FALSE(m_message.Call("ImportFromFile", m_folder / "missing"));
    EXPECT_FALSE(m_message.Call("ImportFromMemory", "no array"));
    EXPECT_FALSE(m_message.Call("SaveMessage", m_folder / "missing\\m.eml"));
    EXPECT_EQ(Raw(), Crlf("Subject: kept\n\nbody"));
}

TEST_F(MessageFiles, ImportsPlainBodies)
{
    const std::string path = m_folder / "t.txt";
    EXPECT_TRUE(m_message.Call("GetFileAsArray", path).IsEmpty());
    m_message.Call("WriteStringToFile", path, "é", true, 65001);
    m_message.Call("WriteStringToFile", path, "!");
    EXPECT_EQ(m_message.Call("GetFileAsArray", path).Bytes(), "é!");

    EXPECT_TRUE(m_message.Put("BodyText", "old").Call("ImportBodyText", path, false, false, "utf-8"));
    EXPECT_TRUE(m_message.Call("ImportBodyText", path, false, true));
    EXPECT_EQ(Text("BodyText"), "é!Ã©!");
    EXPECT_TRUE(m_message.Call("ImportAltBodyText", path, false, "utf-8"));
    EXPECT_FALSE(m_message.Call("ImportAltBodyText", m_folder / "missing", true));
    EXPECT_FALSE(m_message.Call("MakeAltBody"));
    EXPECT_EQ(Text("AltBodyText"), "é!");
}

TEST_F(MessageFiles, ImportsHtmlInTheRightCharset)
{
    const std::string meta = "<meta charset=KOI8-R>";
    const std::string path = m_folder.Write("a.html", meta + "\xc1");
    const std::pair<int, std::string> cases[] = {
        {0, "а utf-8"}, {1, meta + "а utf-8"}, {2, "а koi8-r"}, {6, "Б windows-1251"}};
    for (const auto& [nOptions, expected] : cases)
    {
        EXPECT_TRUE(m_message.Call("ImportBodyText", path, true, false, "windows-1251", nOptions));
        EXPECT_EQ(Text("BodyText") + " " + Text("Charset"), expected);
    }
}

TEST_F(MessageFiles, ImportedHtmlBringsItsPictures)
{
    m_folder.Write("p.gif", "GIF");
    m_message.Call("ImportBodyText", m_folder.Write("a.html", "<img src=p.gif><img src=gone.gif>text"), true);
    ASSERT_EQ(AttachmentCount(), 1);
    EXPECT_EQ(Attachment(1).Get("ContentType"), "image/gif");
    EXPECT_EQ(Text("BodyText"),
              "<img src=\"cid:" + Attachment(1).Get("ContentID").Text() + "\"><img src=gone.gif>text");
    EXPECT_TRUE(m_message.Call("MakeAltBody"));
    EXPECT_EQ(Text("AltBodyText"), "text");
}

TEST_F(MessageFiles, RemovesTheCharsetTagOnce)
{
    m_message.Put("BodyText", "<META Content=\"text/html; charset = 'KOI8-R'\"><meta content=x>charset");
    EXPECT_EQ(m_message.Call("RemoveCharsetFromBody"), "KOI8-R");
    EXPECT_EQ(m_message.Call("RemoveCharsetFromBody"), "");
    EXPECT_EQ(Text("BodyText"), "<meta content=x>charset");
}

TEST_F(MessageFiles, EmbeddedObjectsGoToTheMessagesOwnDirectory)
{
    ParseHtml("<img src=\"CID : Pic\"><img src='cid:dev'>pic",
              {"; name=a.png\nContent-ID: <pic>", "; name=NUL\nContent-ID: <dev>"});
    const std::string body = m_message.Call("GetBodyWithEmbeddedObjects", m_folder.Path()).Text();
    const std::string directory = m_message.Call("GetMessageDirectoryPath").Text();
    ASSERT_TRUE(directory.starts_with(m_folder / "")) << directory;
    EXPECT_TRUE(std::regex_match(directory.substr((m_folder / "").size()), std::regex(R"([0-9a-f]{32}\\)")));
    EXPECT_EQ(body, "<img src=\"" + directory + "a.png\"><img src='" + directory + "_NUL'>pic");
    EXPECT_EQ(ReadBytes(directory + "a.png") + ReadBytes(directory + "_NUL"), "PNGPNG");

    EXPECT_TRUE(m_message.Call("RemoveMessageDirectory", "", true));
    EXPECT_FALSE(Exists(directory + "a.png"));
    EXPECT_TRUE(m_message.Call("MessageDirectoryExists"));
    EXPECT_TRUE(m_message.Call("RemoveMessageDirectory"));
    EXPECT_FALSE(m_message.Call("MessageDirectoryExists"));
    EXPECT_FALSE(m_message.Call("RemoveMessageDirectory"));

    EXPECT_EQ(
        m_message.Put("BodyFormat", 0).Put("BodyText", "cid:pic").Call("GetBodyWithEmbeddedObjects", m_folder.Path()),
        "cid:pic");
    EXPECT_EQ(m_folder.Names(), Names{});
    m_folder.Write("d", "a file is in the way");
    EXPECT_EQ(Embed("", 0), "");
}

TEST_F(MessageFiles, EachPathBuildingModeHasItsLinks)
{
    ParseHtml("<a href='cid:1'>1</a><img src='cid:2'>", {"; name=\"a b.jpg\"\nContent-ID: 1", "\nContent-ID: 2"});
    const char* links[] = {"'v\\d\\a b.jpg'>1</a><img src='v\\d\\2.png'",
                           "'v/d/a%20b.jpg'>1</a><img src='v/d/2.png'",
                           "'v/d/1.jpg'>1</a><img src='v/d/2.png'",
                           "'v&dir_id=d&file_id=1.jpg'>1</a><img src='v&dir_id=d&file_id=2.png'",
                           "'v/d/a%20b%5b1%5d.jpg'>1</a><img src='v/d/%5b2%5d.png'",
                           "'v1.jpg'>1</a><img src='v2.png'"};
    for (int nMode = 0; nMode < 6; ++nMode)
        EXPECT_EQ(Embed("v", nMode), "<a href=" + std::string(links[nMode]) + ">");
    EXPECT_TRUE(Exists(m_folder / "d\\a b[1].jpg"));
    EXPECT_TRUE(Embed("v?", 3).starts_with("<a href='v?dir_id"));
}

TEST_F(MessageFiles, PartsOfOneNameGetAFileEach)
{
    // As one mail program names every pasted picture; Windows takes the second name for the first, and a name with
    // trailing dots or blanks for the name without them.
    ParseParts({"Content-Type: text/html\n\n<img src='cid:a'><img src='cid:b'><img src='cid:c'><img src='cid:d'>"
                "<img src='cid:e'>",
                "Content-Type: image/png; name=image.png\nContent-ID: <a>\n\nfirst",
                "Content-Type: image/png; name=Image.PNG\nContent-ID: <b>\n\nsecond",
                "Content-Type: image/png; name=image[2].png\nContent-ID: <c>\n\nthird",
                "Content-Type: image/png; name=\"image.png.\"\nContent-ID: <d>\n\nfourth",
                "Content-Type: image/png; name=\"image.png \"\nContent-ID: <e>\n\nfifth"});
    const std::pair<int, const char*> links[] = {
        {0, "<img src='v\\d\\image.png'><img src='v\\d\\Image[2].PNG'><img src='v\\d\\image[2][3].png'>"
            "<img src='v\\d\\image.png[4].'><img src='v\\d\\image[5].png '>"},
        {1, "<img src='v/d/image.png'><img src='v/d/Image%5b2%5d.PNG'><img src='v/d/image%5b2%5d%5b3%5d.png'>"
            "<img src='v/d/image.png%5b4%5d.'><img src='v/d/image%5b5%5d.png%20'>"}};
    for (const auto& [nMode, pszLinks] : links)
    {
        EXPECT_EQ(Embed("v", nMode), pszLinks) << nMode;
        EXPECT_EQ(ReadBytes(m_folder / "d\\image.png") + ReadBytes(m_folder / "d\\Image[2].PNG") +
                      ReadBytes(m_folder / "d\\image[2][3].png") + ReadBytes(m_folder / "d\\image.png[4]") +
                      ReadBytes(m_folder / "d\\image[5].png"),
                  "firstsecondthirdfourthfifth");
        EXPECT_TRUE(m_message.Call("RemoveMessageDirectory"));
    }
}

TEST_F(MessageFiles, NamesThatWindowsForbidsGetAFileEach)
{
    // Each gets "_" for what a file name may not hold, and a device's name gets it in front.
    const std::pair<const char*, const char*> names[] = {
        {"name=\"Why?.png\"", "Why_.png"},   {"name*=utf-8''Screenshot%20%22final%22.png", "Screenshot _final_.png"},
        {"name=\"a<b>.png\"", "a_b_.png"},   {"name=\"pipe|.png\"", "pipe_.png"},
        {"name=\"star*.png\"", "star_.png"}, {"name=\"star?.png\"", "star_[6].png"},
        {"name=CON.png", "_CON.png"},
    };
    std::string html, links;
    std::vector<std::string> parts{""};
    for (const auto& [pszName, pszFile] : names)
    {
        const std::string id = std::to_string(parts.size());
        html += "<img src='cid:" + id + "'>";
        links += "<img src='v\\d\\" + std::string(pszFile) + "'>";
        parts.push_back("Content-Type: image/png; " + std::string(pszName) + "\nContent-ID: <" + id + ">\n\npicture " +
                        id);
    }
    parts[0] = "Content-Type: text/html\n\n" + html;
    ParseParts(parts);
    EXPECT_EQ(Embed("v", 0), links);
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(ReadBytes(m_folder / "d\\" + names[i].second), "picture " + std::to_string(i + 1)) << names[i].first;
}

TEST_F(MessageFiles, AFoldedContentLocationFindsItsPicture)
{
    // As one mail program folds a long address; a name with blanks still counts as it stands.
    const std::string address = "https://news.example.test/newsletters/2024/december/images/header-logo.png";
    ParseHtml("<img src=\"" + address + "\"><img src='my logo.png'>",
              {"; name=header-logo.png\nContent-Location: " + address.substr(0, 52) + "\n\t" + address.substr(52),
               "; name=b.png\nContent-Location: my logo.png"});
    EXPECT_EQ(Embed("v", 1), "<img src=\"v/d/header-logo.png\"><img src='v/d/b.png'>");
    EXPECT_EQ(ReadBytes(m_folder / "d\\header-logo.png"), "PNG");
}

TEST_F(MessageFiles, NoReplacementBreaksAnotherLink)
{
    ParseHtml("<img src='cid:a.png'><img src='cid:a.png2'><img src='b.png'>",
              {"; name=b.png\nContent-ID: a.png", "; name=a.png\nContent-ID: a.png2",
               "; name=c.png\nContent-Location: b.png"});
    EXPECT_EQ(Embed("v", 1), "<img src='v/d/b.png'><img src='v/d/a.png'><img src='v/d/c.png'>");
}

TEST_F(MessageFiles, FindsAnIdInsideTheStartOfALongerOne)
{
    // Each id also stands inside the others, where it is no reference.
    ParseHtml("<img src='x.a.b.c.d'><img src=b.y><img src='a.b'><img src='x.a.b.y'>",
              {"\nContent-ID: a.b", "\nContent-ID: x.a.b.c.d", "\nContent-ID: b.y"});
    EXPECT_EQ(Embed("v", 5), "<img src='v2.png'><img src=\"v3.png\"><img src='v1.png'><img src='x.a.b.y'>");
}

TEST_F(MessageFiles, AReferenceIsAWholeAttributeValueOrAnAddressInStyleOrSrcset)
{
    ParseHtml("", {"; name=logo.png\nContent-Location: images/logo.png\nContent-ID: <logo.1@example.test>"});
    const std::pair<const char*, const char*> bodies[] = {
        {"<img src=\"images/logo.png\">", "<img src=\"v/d/logo.png\">"},
        {"<IMG SRC=images/logo.png alt=x>", "<IMG SRC=\"v/d/logo.png\" alt=x>"},
        {"<td background = 'Images/Logo.png'>", "<td background = 'v/d/logo.png'>"},
        {"<img src=\"cid:logo.1@example.test\">", "<img src=\"v/d/logo.png\">"},
        {"<img src='CID: logo.1@example.test'>", "<img src='v/d/logo.png'>"},
        {"<img src=\"logo.1@example.test\">", "<img src=\"v/d/logo.png\">"},
        {"<a href=\"http://example.com/images/logo.png\">", nullptr},
        {"<a href=\"images/logo.png?size=2\">", nullptr},
        {"<img src=\"cid:logo.1@example.test.old\">", nullptr},
        {"<p>See images/logo.png, or cid:logo.1@example.test, as logo.1@example.test</p>", nullptr},
        {"<p title='x'>src=\"images/logo.png\"</p>", nullptr},
        {"<!-- images/logo.png -->", nullptr},
        // Style sheets and lists of images: no new quotes, which would end the attribute or the list.
        {"<style>p{background:url(\"cid:logo.1@example.test\")}</style>",
         "<style>p{background:url(\"v/d/logo.png\")}</style>"},
        {"<STYLE type=text/css>p{background: URL( images/logo.png )}</STYLE>",
         "<STYLE type=text/css>p{background: URL( v/d/logo.png )}</STYLE>"},
        {"<td style=\"background:url(cid:logo.1@example.test) no-repeat\">",
         "<td style=\"background:url(v/d/logo.png) no-repeat\">"},
        {"<td style='background:url(\"images/logo.png\")'>", "<td style='background:url(\"v/d/logo.png\")'>"},
        {"<img srcset=\"x.png 1x, cid:logo.1@example.test 2x,images/logo.png\">",
         "<img srcset=\"x.png 1x, v/d/logo.png 2x,v/d/logo.png\">"},
        {"<img srcset=images/logo.png>", "<img srcset=\"v/d/logo.png\">"},
        {"<p>url(cid:logo.1@example.test)</p><style>/* images/logo.png */</style>", nullptr},
        {"<td title=\"url(images/logo.png)\" style=\"background:myurl(images/logo.png)\">", nullptr},
        {"<img srcset=\"images/logo.png.old 2x\" style=\"background:url(images/logo.png?x)\">", nullptr},
    };
    for (const auto& [pszBody, pszRewritten] : bodies)
    {
        m_message.Put("BodyText", pszBody);
        EXPECT_EQ(Embed("v", 1), pszRewritten ? pszRewritten : pszBody);
    }
}

// At this size a search for each id would not finish. No file is written under the name "..".
TEST_F(MessageFiles, RewritesVeryManyLinks)
{
    constexpr int kMany = 20000;
    const std::string text = Repeat("1 ", kMany * 250);
    std::string html = text;
    std::vector<std::string> pictures;
    for (int i = 0; i < kMany; ++i)
    {
        html += "<img src='cid:" + std::to_string(i) + "@example.test'>";
        pictures.push_back("; name=..\nContent-ID: <" + std::to_string(i) + "@example.test>");
    }
    ParseHtml(html, pictures);
    EXPECT_TRUE(Embed("v", 1) == text + Repeat("<img src='v/d/..'>", kMany));
}

// Inside a style sheet a style tag is text, so a sheet that never closes is read once.
TEST_F(MessageFiles, ReadsAStyleSheetThatNeverClosesOnce)
{
    constexpr int kMany = 100000;
    ParseHtml(Repeat("<style>p{background:url(cid:a)}", kMany), {"; name=a.png\nContent-ID: <a>"});
    EXPECT_TRUE(Embed("v", 1) == Repeat("<style>p{background:url(v/d/a.png)}", kMany));
}

} // namespace

} // namespace corvane::test
