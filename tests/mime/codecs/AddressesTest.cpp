/*
 * Checks the functions that take mail addresses, display names and domains out of header text,
 * judge the syntax of an address, and put envelope columns together into a list. Most tests run a
 * table of inputs, several of them through both the narrow and the wide overloads, which must
 * agree. The output objects are reused from case to case, so a call must replace what the one
 * before left in them.
 */
#include "mime/codecs/Addresses.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

TEST(Addresses, ElementGivesAddressAndName)
{
    // The columns are the element, its address and its name. Without a name the address stands in
    // for it. Several comments are joined with a space, so "(Ann) (B)" gives "Ann B", and text
    // around a comment closes up: "a (b) c" gives the address "ac".
    const char* const cases[][3] = {
        {" a@x\r\n", "a@x", "a@x"},
        {"< a@x >", "a@x", "a@x"},
        {"Ann B <a@x>", "a@x", "Ann B"},
        {"\"Smith, <J>\" <a@x>", "a@x", "Smith, <J>"},
        {"(Ann) <a@x>", "a@x", "Ann"},
        {"a@x (Ann) (B)", "a@x", "Ann B"},
        {"\r\n\ta@x\r\n (Ann)", "a@x", "Ann"},
        {"<a@x> (Ann)", "a@x", "Ann"},
        {" <a@x> ", "a@x", "a@x"},
        {"a (b) c", "ac", "b"},
        {"(Ann)", "", "Ann"},
        {"Jörg <jörg@bücher.example>", "jörg@bücher.example", "Jörg"},
        {"", "", ""},
    };
    bstring bsOut;
    wbstring wbsOut;
    for (const auto& [pszElement, pszAddress, pszName] : cases)
    {
        EXPECT_EQ(GetPureAddress(bsOut, pszElement).view(), pszAddress) << pszElement;
        EXPECT_EQ(Utf8(GetPureAddress(wbsOut, ToWide(pszElement, CP_UTF8))), pszAddress) << pszElement;
        EXPECT_EQ(Utf8(GetFriendlyName(wbsOut, ToWide(pszElement, CP_UTF8))), pszName) << pszElement;
    }
}

TEST(Addresses, GroupGivesOnlyItsMembers)
{
    // A group name ends at its colon and is dropped. A colon inside quotes, angle brackets, a
    // comment or a domain literal does not count, nor does one after an address, as in "f@x: g".
    // Empty groups and empty elements give nothing.
    const char* const cases[][2] = {
        {"undisclosed-recipients:;", ""},
        {"Team: a@x.org, b@x.org;", "a@x.org|b@x.org"},
        {"Team: Ann <a@x>, b@x;, c@y; d@y", "a@x|b@x|c@y|d@y"},
        {"\"The: Team\" (c): a@x; Empty:;, b@y", "a@x|b@y"},
        {"a@x, Team:;", "a@x"},
        {"Team: Smith, John <j@x>;", "j@x"},
        {"<a:b@x>, \"c:\" <c@x>, [d:e]@x, f@x: g", "a:b@x|c@x|[d:e]@x|f@x: g"},
        {"undisclosed recipients: ;", ""},
        {"Team: a@x.org, b@y.org ; , c@z.org", "a@x.org|b@y.org|c@z.org"},
        {"Grp (x:y) : d@w.org (n(e)sted) ;", "d@w.org"},
        {"a@x, , ;b@y,\r\n\t,", "a@x|b@y"},
        {"\"a (b\" <a@x> (c (d) e), f@y", "a@x|f@y"},
    };
    bstring::Vector addresses;
    wbstring::Vector wideAddresses;
    for (const auto& [pszList, pszAddresses] : cases)
    {
        EXPECT_EQ(bstring().join(GetPureAddressList(addresses, pszList), "|").view(), pszAddresses) << pszList;
        EXPECT_EQ(Utf8(wbstring().join(GetPureAddressList(wideAddresses, ToWide(pszList)), L"|")), pszAddresses)
            << pszList;
    }
}

TEST(Addresses, ListIsCutOnlyAfterAnAddress)
{
    // The first comma follows no address, so it stays part of the name "Last, First". The
    // semicolon after <a@x> cuts just as a comma does.
    const btext list = "Last, First <a@x>; b@x,, <root>, \"c;d\" <c@x>";
    bstring::Vector addresses;
    wbstring::Vector names;
    EXPECT_EQ(bstring().join(GetPureAddressList(addresses, list), "|").view(), "a@x|b@x|root|c@x");
    EXPECT_EQ(Utf8(wbstring().join(GetFriendlyNameList(names, ToWide(list)), L"|")), "Last, First|b@x|, \"c;d\"");
}

TEST(Addresses, SyntaxAndDomain)
{
    for (const char* pszAddress : {"a@localhost", "_o'b+c@mail-1.example.org", "1@a.b"})
        EXPECT_EQ(CheckEmailSyntax(pszAddress), kEmailWithHostName) << pszAddress;
    EXPECT_EQ(CheckEmailSyntax("a@[10.0.0.1]"), kEmailWithAddressLiteral);
    for (const char* pszAddress : {"", "a@", "@ab", "abc", "a@@b", "a@b@c", ".a@b", "a b@c", "ä@b", "a@-b", "a@b..c",
                                   "a@b.", "a@b.c1", "a@[1.2.3]", "a@[1.2.3.4", "a@[1.2.3.4]]"})
        EXPECT_EQ(CheckEmailSyntax(pszAddress), kEmailInvalid) << pszAddress;

    bstring bsDomain;
    // The domain is what follows the last @, even in an address that the syntax check refuses. An
    // empty domain counts as a failure.
    EXPECT_TRUE(GetAddressDomain(bsDomain, "a@b@c"));
    EXPECT_EQ(bsDomain.view(), "c");
    EXPECT_FALSE(GetAddressDomain(bsDomain, "a@"));
    EXPECT_FALSE(GetAddressDomain(bsDomain, "a"));
}

TEST(Addresses, EnvelopeColumns)
{
    // The columns belong together by index, and the second row is empty in all of them. The list
    // with names skips that row, while the pure list keeps it as a bare "@".
    const wbstring::Vector mailboxes = {L"ann", L"", L"bob", L"cy"}, hosts = {L"x", L"", L"y", L"z"};
    wbstring wbsOut;
    EXPECT_EQ(Utf8(FormatEnvelopeAddresses(wbsOut, {L"Ann", L"", L"", L""}, mailboxes, hosts, L", ")),
              "Ann <ann@x>, bob@y, cy@z");
    // One name against four mailboxes: columns of unequal length give an empty result, which also
    // clears the text of the call before.
    EXPECT_EQ(Utf8(FormatEnvelopeAddresses(wbsOut, {L"Ann"}, mailboxes, hosts, L", ")), "");
    EXPECT_EQ(Utf8(FormatEnvelopePureAddresses(wbsOut, mailboxes, hosts, L";")), "ann@x;@;bob@y;cy@z");
}

} // namespace

} // namespace corvane::test
