#include "mime/codecs/Dates.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

TEST(Dates, ParseGivesUtc)
{
    const char* const cases[][2] = {
        {"Tue, 05 Mar 2013 09:04:07 +0100 (CET)", "Tue, 5 Mar 2013 08:04:07"},
        {"5 march 13 09:04:07 \"EST\"", "Tue, 5 Mar 2013 14:04:07"},
        {"05-Mar-2013 09:04:07 -0530", "Tue, 5 Mar 2013 14:34:07"},
        {"5 Mar 2013 09:04 +0100", "Tue, 5 Mar 2013 08:04:00"},
        {"5 Mar 2013 09:04 PDT", "Tue, 5 Mar 2013 16:04:00"},
        {"5/Mar/99 09:04:07 K", "Fri, 5 Mar 1999 19:04:07"},
        {"5 Mar 199 09:04:07 n", "Thu, 5 Mar 2099 08:04:07"},
        {"5 Xyz 2013 25:61:99 CEST", "Sat, 5 Jan 2013 23:59:59"},
        {"31 Feb 2013 09:04:07 +0100", "Mon, 1 Jan 1900 00:00:00"},
        {"65541 Mar 2013", "Mon, 1 Jan 1900 00:00:00"},
        {"5 Mar 2013 09:04:07 +99999999999", "Mon, 1 Jan 1900 00:00:00"},
        {"", "Mon, 1 Jan 1900 00:00:00"},
    };
    for (const auto& [pszText, pszUtc] : cases)
    {
        FILETIME time;
        SYSTEMTIME fields;
        bstring bsOut;
        ASSERT_TRUE(ParseDate(time, pszText) && FileTimeToSystemTime(&time, &fields));
        EXPECT_EQ(FormatDate(bsOut, fields, 0).view(), pszUtc + std::string(" +0000")) << pszText;
    }
}

TEST(Dates, ZoneHasTheOppositeSignOfTheBias)
{
    const SYSTEMTIME local = {2013, 3, 2, 5, 9, 4, 7, 0};
    bstring bsOut;
    EXPECT_EQ(FormatDate(bsOut, local, 210).view(), "Tue, 5 Mar 2013 09:04:07 -0330");
    EXPECT_EQ(FormatDate(bsOut, local, -765).view(), "Tue, 5 Mar 2013 09:04:07 +1245");
}

} // namespace

} // namespace corvane::test
