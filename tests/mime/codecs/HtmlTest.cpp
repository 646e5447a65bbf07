/*
 * Checks the conversion from HTML to plain text and back, the reading of tag attributes and of the
 * charset in a meta tag, and the embedding of local files as content ids. ExpectPlain drives the
 * HTML-to-text cases; its options choose between plain text, written link targets and image texts,
 * and a light form of HTML. The embedding case works on real files in a temporary folder, because
 * only references to existing files are replaced.
 */
#include "mime/codecs/HtmlTags.h"
#include "mime/codecs/HtmlText.h"
#include "mime/codecs/LocalObjects.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

using Cases = std::vector<std::pair<const char*, const char*>>;

// The last argument, rel=x, is an attribute for links and shows up in the light HTML alone.
void ExpectPlain(int nOptions, const Cases& cases)
{
    wbstring wbsOut;
    for (const auto& [pszHtml, pszPlain] : cases)
        EXPECT_EQ(Utf8(ConvertHtmlToPlain(wbsOut, ToWide(pszHtml, CP_UTF8), nOptions, L"rel=x")), pszPlain) << pszHtml;
}

TEST(HtmlToPlain, TagsBecomeLineBreaks)
{
    // Breaks that meet are merged: </p><p> gives one blank line, and a <br> before a <div> a
    // single break. A ">" inside a comment or a quoted value does not end the tag. The apostrophe
    // in face=it's opens no quote, as it is not at the start of the value, but a quote that is
    // never closed turns "<b c='>d" into text.
    ExpectPlain(0, {{" a \t\r\nb <BR/> c", "a b\r\nc"},
                    {"a</p><p>b", "a\r\n\r\nb"},
                    {"<div>a<p>b</div><p>c", "a\r\n\r\nb\r\n\r\nc"},
                    {"a<br><div>b<pre>c</br>", "a\r\nb\r\nc"},
                    {"<ul><li>x</li><li>y</li></ul>", "x\r\ny\r\n"},
                    {"<!-- a > b -->x < y<i title='>'>z", "x < yz"},
                    {"<font face=it's>a</font>", "a"},
                    {"a<b c='>d", "a<b c='>d"},
                    {"<a href=x>t</a><img src=x alt=y>", "t"}});
}

TEST(HtmlToPlain, SkipsTheHeadButNotAHeader)
{
    // Text in front of the head is dropped along with it. Without </head> just the tag goes, and
    // the text after it stays. <header> begins with the same letters but is an ordinary block.
    ExpectPlain(0, {{"a<HEAD id=x><title>t</title></head >b", "b"},
                    {"a<head>b<header>c</header>", "b\r\nc\r\n"},
                    {"a<header>b</header>c", "a\r\nb\r\nc"},
                    {"a<head", ""}});
}

TEST(HtmlToPlain, DecodesReferences)
{
    // A known name counts without its semicolon, even when more letters follow: &notaword is ¬ and
    // "aword". References are decoded once, so &amp;lt; ends as the text &lt;. An unknown name
    // that has its semicolon becomes "?", while a bare & stays.
    ExpectPlain(0, {{"&AGRAVE;&Agrave&agrave;&COPY;&yuml;&Divide;&THORN;", "ÀÀà©ÿ÷Þ"},
                    {"&#233;&#128512&nbsp;&#99999999999;", "é😀 \uFFFD"},
                    {"&notaword &ltx &amp;lt; &nbsp;&NBSP;&shy;", "¬aword <x &lt;   -"},
                    {"AT&T Inc, a & b; c &; &#; &#x; &xyzzy; &a&", "AT&T Inc, a & b; c &; &#; &#x; ? &a&"}});
}

TEST(HtmlToPlain, DecodesEveryNamedAndNumericReference)
{
    // The last number has nine hex digits and does not fit 32 bits, so it must be caught before it
    // wraps around to another character.
    ExpectPlain(
        0, {{"<p>it&rsquo;s &mdash; &hellip; &euro;5 &ldquo;q&rdquo; don&#x27;t</p>", "it’s — … €5 “q” don't\r\n\r\n"},
            // Names are case-sensitive where HTML tells them apart, and may stand for two characters.
            {"&Yuml;&Gt;&Lt;&Not;&not;&notin;&centerdot;&Mu;&mu;", "Ÿ≫≪⫬¬∉·Μμ"},
            {"&DoubleRightArrow;&Afr;&NotEqualTilde;&Tab;|", "⇒\U0001D504\u2242\u0338\t|"},
            {"&#X41;&#x1F600;&#x00e9&#65;", "A😀éA"},
            // Old pages meant Windows-1252 by these; the others name no character.
            {"&#150;&#x92;&#129;|&#0;&#xD800;&#x110000;&#xFFFFFFFFF;", "–’\u0081|\uFFFD\uFFFD\uFFFD\uFFFD"}});
    // Light HTML leaves every reference to the browser.
    ExpectPlain(kWriteLightHtml, {{"&rsquo;&#x27;&amp;", "&rsquo;&#x27;&amp;"}});
}

TEST(HtmlToPlain, BlocksEndLinesAndCellsAreSeparated)
{
    // A tab parts the cells of a row, and an empty cell keeps its place: "pen" and "2" are two
    // tabs apart. The line breaks and blanks between the table's tags add nothing.
    ExpectPlain(0,
                {{"<h1>Title</h1><h2>Sub</h2>text", "Title\r\nSub\r\ntext"},
                 {"a<blockquote>b</blockquote>c<section>d<article>e</article></section>", "a\r\nb\r\nc\r\nd\r\ne\r\n"},
                 {"<dl><dt>term<dd>meaning</dl>after", "term\r\nmeaning\r\nafter"},
                 {"a<hr>b<header>c</header><footer>d</footer>", "a\r\nb\r\nc\r\nd\r\n"},
                 {"<table>\n <tr>\n  <th>Name </th>\n  <td> Qty</td>\n </tr>\n <tr><td>pen<td><td>2</tr></table>x",
                  "Name\tQty\r\npen\t\t2\r\nx"}});
}

TEST(HtmlToPlain, PreKeepsItsLinesAndBlanks)
{
    // The line break right after <pre> is dropped. Nested <pre> tags are counted, so "b" and "c"
    // keep their line break after the inner </pre>, while "d" and "e" behind the outer one are
    // joined by a blank.
    ExpectPlain(0, {{"a<pre>\n  x  =\t1;\n\n  y\r\n</pre>b", "a\r\n  x  =\t1;\r\n\r\n  y\r\nb"},
                    {"<pre>a <b>b</b>\nc</pre>  d  e", "a b\r\nc\r\nd e"},
                    {"<pre><pre>a\n</pre>b\nc</pre>d\ne", "a\r\nb\r\nc\r\nd e"}});
    ExpectPlain(kWriteLightHtml, {{"<pre>a\nb</pre>", "a <br> b <br> "}});
}

TEST(HtmlToPlain, WritesLinksAndImages)
{
    // The target is written at </a>, and a second </a> adds nothing. It is left out where the
    // link's text already says it, compared without case and outer blanks, as with X and " x ".
    ExpectPlain(kWriteLinkTargets | kWriteImageTexts, {{"<A HREF=\"Target\">site</A></a>", "site <Target> "},
                                                       {"go <a href=X> x </a>", "go  x "},
                                                       {"<a href=/p?q=1><img alt='a b'></a>", "a b </p?q=1> "},
                                                       {"<a name=top>t</a>", "t"}});
    // The link is built anew, with its href and the given attribute, so id=1 is lost. A value that
    // holds a double quote is put in single quotes, and its own single quote becomes &#39;.
    ExpectPlain(kWriteLinkTargets | kWriteLightHtml,
                {{"<a id=1 href=x><b>&amp;</b></a><br>", "<a href=\"x\" rel=x>&amp;</a> <br> "},
                 {"<a href=x\"'y>t</a>", "<a href='x\"&#39;y' rel=x>t</a>"}});
}

TEST(PlainToHtml, EscapesTheText)
{
    wbstring wbsOut;
    EXPECT_EQ(Utf8(PlainToHtml(wbsOut, L"a<b", L"T", false)),
              "<html>\r\n<head><title>T</title></head>\r\n<body><pre>\r\na&lt;b\r\n</pre></body></html>");
    EXPECT_EQ(Utf8(PlainToHtml(wbsOut, L"", L"", false)), "<html>\r\n<head></head>\r\n<body></body></html>");
    // With true the result is a fragment for use inside another page, without head or title.
    EXPECT_EQ(Utf8(PlainToHtml(wbsOut, L">\"&", L"T", true)), "<pre>\r\n&gt;&quot;&amp;\r\n</pre>");
    EXPECT_EQ(Utf8(PlainToHtml(wbsOut, L"", L"</title><b>'&", false)),
              "<html>\r\n<head><title>&lt;/title&gt;&lt;b&gt;'&amp;</title></head>\r\n<body></body></html>");
}

TEST(HtmlTags, NamesAndValuesAlternate)
{
    bstring::Vector items;
    // Names and values take turns, and a value keeps its "=". That tells alt="" with the value "="
    // from ismap with an empty one. A last name without a value gets no item, so the count can be
    // odd.
    ParseTagAttributes(items, "img src = 'a \"b' ismap alt=\"\" w=1 last");
    EXPECT_EQ(bstring().join(items, "|").view(), "img||src|=a \"b|ismap||alt|=|w|=1|last");
}

TEST(HtmlTags, CharsetComesFromTheFirstMetaTagThatNamesOne)
{
    const char* const cases[][3] = {
        {"<META content='text/html; Charset = \"ISO-8859-1\"'>a", "iso-8859-1", "a"},
        {"charset<meta name=x><meta charset='utf-8'/><meta charset=b>", "utf-8",
         "charset<meta name=x><meta charset=b>"},
        {"<meta name=x> charset=a <script charset=b>", "", "<meta name=x> charset=a <script charset=b>"},
    };
    bstring bsOut;
    for (const auto& [pszHtml, pszCharset, pszRest] : cases)
    {
        bstring bsHtml = pszHtml;
        // This call must come before the one with true, which cuts the tag out of bsHtml and would
        // leave this one nothing to find.
        EXPECT_EQ(GetCharsetFromMeta(bsHtml, false, bsOut).view(), pszCharset);
        EXPECT_EQ(GetCharsetFromMeta(bsHtml, true, bsOut).view(), pszCharset);
        EXPECT_EQ(bsHtml.view(), pszRest);
    }
}

TEST(LocalObjects, ReferencesToExistingFilesBecomeContentIds)
{
    const TempFolder folder;
    // The second name really contains "%20". It has to be found as written, for decoding it would
    // look for a file with a blank.
    const std::string picture = folder.Write("ä b.gif", "1"), sheet = folder.Write("a%20.css", "2");
    // None of these may change: a plain link, a missing file, a folder, an empty value, and an
    // attribute that stands outside a tag.
    const std::string untouched =
        "<a href='ä b.gif'><img src=none.gif alt='ä b.gif'><img src=. lowsrc=''> src='ä b.gif'";
    const std::string html =
        "<IMG Src='%C3%A4%20b.gif'><td background=\"ä B.GIF\"><link href='FILE:///" + sheet + "'>" + untouched;

    // The ">" already in the output must survive, since the converted text is appended.
    wbstring wbsOut = L">";
    wbstring::Vector ids, paths;
    EmbedLocalObjects(wbsOut, ids, paths, ToWide(html, CP_UTF8), ToWide(folder / "", CP_UTF8), CP_UTF8);

    ASSERT_EQ(Utf8(wbstring().join(paths, L"|")), picture + "|" + sheet);
    EXPECT_EQ(Utf8(ids[1].slice(10)), "-2");
    const auto link = [&](int i) { return "\"cid:" + Utf8(ids[i]) + "\">"; };
    // The first two references name the same file, once percent-encoded and once in another case,
    // so they share one content id and one entry in the paths.
    EXPECT_EQ(Utf8(wbsOut), "><IMG Src=" + link(0) + "<td background=" + link(0) + "<link href=" + link(1) + untouched);
}

TEST(LocalObjects, PercentEncoding)
{
    wbstring wbsOut;
    EXPECT_EQ(Utf8(UrlEncodeUtf8(wbsOut, L"a-1_. /ä\t")), "a-1_.%20%2f%c3%a4%09");
    // Neighbouring escapes are converted together, so C3 and A4 make one ä. In "%%41" the first
    // percent sign stays and %41 becomes A.
    EXPECT_EQ(Utf8(PercentDecodeToUnicode(wbsOut, L"a%C3%A4ö%zz%%41%4", CP_UTF8)), "aäö%zz%A%4");
}

} // namespace

} // namespace corvane::test
