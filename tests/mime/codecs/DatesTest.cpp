/*
 * Checks that ParseDate turns the date forms found in mail into a UTC FILETIME, and that
 * FormatDate writes broken-down fields with a zone. The valid cases run through both, with
 * FileTimeToSystemTime between them.
 */
#include "mime/codecs/Dates.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

TEST(Dates, ParseGivesUtc)
{
    // The zone is subtracted: 09:04 at -0530 is 14:34 UTC. Single letters follow RFC 822, where K
    // is ten hours behind UTC and N one ahead; an unknown name such as CEST counts as UTC. A year
    // of two or three digits is completed, so 199 becomes 1900 + 199 = 2099, and second 60 is
    // stored as 59.
    const char* const cases[][2] = {
        {"Tue, 05 Mar 2013 09:04:07 +0100 (CET)", "Tue, 5 Mar 2013 08:04:07"},
        {"5 march 13 09:04:07 \"EST\"", "Tue, 5 Mar 2013 14:04:07"},
        {"05-Mar-2013 09:04:07 -0530", "Tue, 5 Mar 2013 14:34:07"},
        {"5 Mar 2013 09:04 +0100", "Tue, 5 Mar 2013 08:04:00"},
        {"Tue, 5 Mar 2013 09:04 +0100", "Tue, 5 Mar 2013 08:04:00"},
        {"5 Mar 2013 09:04 PDT", "Tue, 5 Mar 2013 16:04:00"},
        {"5/Mar/99 09:04:07 K", "Fri, 5 Mar 1999 19:04:07"},
        {"5 Mar 199 09:04:07 n", "Thu, 5 Mar 2099 08:04:07"},
        {"5 Mar 2013 23:59:59 CEST", "Tue, 5 Mar 2013 23:59:59"},
        {"5 Mar 2013", "Tue, 5 Mar 2013 00:00:00"},
        // The form of ISO 8601, which some programs write.
        {"Tue, 5 Mar 2013 09:04:07 +01:00", "Tue, 5 Mar 2013 08:04:07"},
        {"Tue, 5 Mar 2013 09:04 -05:30", "Tue, 5 Mar 2013 14:34:00"},
        {"29 Feb 2024 09:04:07 +0000", "Thu, 29 Feb 2024 09:04:07"},
        {"31 Dec 2016 23:59:60 +0000", "Sat, 31 Dec 2016 23:59:59"},
    };
    for (const auto& [pszText, pszUtc] : cases)
    {
        FILETIME time;
        SYSTEMTIME fields;
        bstring bsOut;
        ASSERT_TRUE(ParseDate(time, pszText) && FileTimeToSystemTime(&time, &fields)) << pszText;
        EXPECT_EQ(FormatDate(bsOut, fields, 0).view(), pszUtc + std::string(" +0000")) << pszText;
    }
}

// Each of these once gave another date, the nearest or that of a default.
TEST(Dates, ATextThatIsNoDateGivesNone)
{
    // 65541 is 65536 + 5 and would pass for day 5 if it were cut to 16 bits.
    for (const char* pszText :
         {"Mi, 11 Dez 2024 09:04:07 +0100", "5 Xyz 2013 09:04:07", "5 Mar 2013 24:00:00", "5 Mar 2013 09:60:00",
          "5 Mar 2013 09:04:61", "29 Feb 2023 09:04:07", "29 Feb 1900 09:04:07", "31 Feb 2013 09:04:07 +0100",
          "0 Mar 2013", "65541 Mar 2013", "5 Mar 2013 09:04:07 +99999999999", "5 Mar", "Tue", ""})
    {
        // The time starts out nonzero to show that a failed parse clears it.
        FILETIME time = {1, 1};
        EXPECT_FALSE(ParseDate(time, pszText)) << pszText;
        EXPECT_EQ(time.dwLowDateTime | time.dwHighDateTime, 0u) << pszText;
    }
}

TEST(Dates, ZoneHasTheOppositeSignOfTheBias)
{
    // The third field is the weekday, 2 for Tuesday. The bias is in minutes and is what local time
    // lacks to UTC, so 210 is written -0330 and -765 is written +1245.
    const SYSTEMTIME local = {2013, 3, 2, 5, 9, 4, 7, 0};
    bstring bsOut;
    EXPECT_EQ(FormatDate(bsOut, local, 210).view(), "Tue, 5 Mar 2013 09:04:07 -0330");
    EXPECT_EQ(FormatDate(bsOut, local, -765).view(), "Tue, 5 Mar 2013 09:04:07 +1245");
}

} // namespace

} // namespace corvane::test
