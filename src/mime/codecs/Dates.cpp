#include "mime/codecs/Dates.h"

#include "core/Chars.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

namespace corvane
{

namespace
{

constexpr btext kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr btext kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::pair<btext, int> kZoneHours[] = {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
                                                {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
// The military zones, an hour apart, with the signs that RFC 822 gives them.
constexpr btext kZonesWest = "abcdefghiklm";
constexpr btext kZonesEast = "nopqrstuvwxy";

constexpr SYSTEMTIME kDefaultDate = {1900, 1, 0, 1, 0, 0, 0, 0};
constexpr int64_t kTicksPerMinute = 60 * 10'000'000;

btext MonthName(WORD nMonth)
{
    return nMonth >= 1 && nMonth <= std::size(kMonthNames) ? kMonthNames[nMonth - 1] : btext();
}

btext DayName(WORD nDayOfWeek)
{
    return nDayOfWeek < std::size(kDayNames) ? kDayNames[nDayOfWeek] : btext();
}

bstring TwoDigits(int nValue)
{
    return Concat(nValue < 10 ? "0" : "", nValue);
}

std::optional<WORD> MonthFromName(const bstring& bsWord)
{
    for (WORD nMonth = 1; nMonth <= std::size(kMonthNames); ++nMonth)
    {
        if (bsWord.equals_at(0, MonthName(nMonth)))
            return nMonth;
    }
    return std::nullopt;
}

WORD NumberUpTo(const bstring& bsWord, int nLimit = MAXWORD)
{
    return static_cast<WORD>(std::min(bsWord.to_int(), nLimit));
}

WORD FullYear(WORD nYear)
{
    return nYear + (nYear < 30 ? 2000 : nYear < 200 ? 1900 : 0);
}

// East of UTC. An unknown name counts as UTC.
int ZoneMinutes(bstring bsZone)
{
    if (const int nZone = bsZone.unquote().to_int())
        return nZone / 100 * 60 + nZone % 100;
    for (const auto& [name, nHours] : kZoneHours)
    {
        if (bsZone.equals_nocase(name))
            return nHours * 60;
    }
    if (bsZone.nSize != 1)
        return 0;
    const auto hoursIn = [&](btext zones) { return bstring::borrow(zones).find(ToAsciiLower(bsZone[0])) + 1; };
    return (hoursIn(kZonesEast) - hoursIn(kZonesWest)) * 60;
}

// Not every system's own conversion refuses a day that the month does not have, such as 29 February 2023.
bool IsDayOfMonth(const SYSTEMTIME& time)
{
    constexpr WORD kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const WORD nYear = time.wYear;
    const bool bLeapDay = time.wMonth == 2 && nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
    return time.wDay >= 1 && time.wDay <= kDays[time.wMonth - 1] + bLeapDay;
}

bool IsSignedHours(const bstring& bsWord)
{
    return bsWord.nSize == 3 && (bsWord[0] == '+' || bsWord[0] == '-') && IsAsciiDigit(bsWord[1]) &&
           IsAsciiDigit(bsWord[2]);
}

// Takes the fields in their order, skipping words that cannot be the next one, such as the name of the day.
class DateReader
{
public:
    explicit DateReader(btext text) : m_rest(text) {}

    // In minutes east of UTC; nothing when the text holds no day, month and year, or a field out of its range.
    std::optional<int> ReadInto(SYSTEMTIME& time)
    {
        if (!SkipTo(IsAsciiDigit))
            return std::nullopt;
        time.wDay = NumberUpTo(m_bsWord);
        const auto month = SkipTo(IsAsciiLetter) ? MonthFromName(m_bsWord) : std::nullopt;
        if (!month || !SkipTo(IsAsciiDigit))
            return std::nullopt;
        time.wMonth = *month;
        time.wYear = FullYear(NumberUpTo(m_bsWord));
        if (!IsDayOfMonth(time))
            return std::nullopt;

        // From here on a dash is the sign of the zone.
        m_separators.remove_suffix(1);
        if (NextWord() && IsAsciiDigit(m_bsWord[0]) && !Take(time.wHour, 23))
            return std::nullopt;
        if (SkipTo(IsAsciiDigit) && !Take(time.wMinute, 59))
            return std::nullopt;
        // The seconds are optional; a leap second counts as the last of its minute.
        if (NextWord() && IsAsciiDigit(m_bsWord[0]))
        {
            if (!Take(time.wSecond, 60))
                return std::nullopt;
            time.wSecond = std::min<WORD>(time.wSecond, 59);
            NextWord();
        }
        return ZoneMinutes(ZoneWord());
    }

private:
    // A field beyond its range belongs to no time: it is refused, not moved to the nearest one.
    bool Take(WORD& field, int nLast)
    {
        const int nValue = m_bsWord.to_int();
        if (nValue > nLast)
            return false;
        field = static_cast<WORD>(nValue);
        return true;
    }

    // The colon of "+01:00" has cut the zone in two words.
    bstring ZoneWord()
    {
        bstring bsZone = m_bsWord;
        if (IsSignedHours(bsZone) && m_cEnd == ':' && NextWord() && m_bsWord.nSize == 2 &&
            std::ranges::all_of(m_bsWord, IsAsciiDigit))
            bsZone.append(m_bsWord);
        return bsZone;
    }

    bool NextWord()
    {
        m_rest.remove_prefix(std::min(m_rest.find_first_not_of(m_separators), m_rest.size()));
        m_bsWord.assign(m_rest.substr(0, m_rest.find_first_of(m_separators)));
        m_cEnd = m_bsWord.view().size() < m_rest.size() ? m_rest[m_bsWord.view().size()] : '\0';
        m_rest.remove_prefix(std::min(m_bsWord.view().size() + 1, m_rest.size()));
        return !m_bsWord.empty();
    }

    bool SkipTo(bool (*isFirstChar)(wchar_t))
    {
        while (NextWord() && !isFirstChar(m_bsWord[0]))
            ;
        return !m_bsWord.empty();
    }

    btext m_rest;
    btext m_separators = " \t,:/-";
    bstring m_bsWord;
    char m_cEnd = '\0'; // the separator after the word
};

} // namespace

int LocalBias(bool bWithDaylight)
{
    TIME_ZONE_INFORMATION zone{};
    const bool bDaylight = GetTimeZoneInformation(&zone) == TIME_ZONE_ID_DAYLIGHT;
    return zone.Bias + (bDaylight && bWithDaylight ? zone.DaylightBias : 0);
}

bstring& FormatDate(bstring& bsOut, const SYSTEMTIME& local, int nBias)
{
    bsOut.clear();
    AppendAll(bsOut, DayName(local.wDayOfWeek), ", ", local.wDay, ' ', MonthName(local.wMonth), ' ', local.wYear, ' ');
    AppendAll(bsOut, TwoDigits(local.wHour), ':', TwoDigits(local.wMinute), ':', TwoDigits(local.wSecond), ' ');
    return AppendAll(bsOut, nBias > 0 ? '-' : '+', TwoDigits(std::abs(nBias) / 60), TwoDigits(std::abs(nBias) % 60));
}

bstring& FormatCurrentDate(bstring& bsOut)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatDate(bsOut, now, LocalBias(true));
}

bool ParseDate(FILETIME& out, btext text)
{
    SYSTEMTIME time = kDefaultDate;
    const auto zone = DateReader(text).ReadInto(time);
    int64_t nTicks = 0;
    const bool bRead = zone && SystemTimeToFileTime(&time, &out) &&
                       !__builtin_sub_overflow(std::bit_cast<int64_t>(out), *zone * kTicksPerMinute, &nTicks) &&
                       nTicks >= 0;
    out = std::bit_cast<FILETIME>(bRead ? nTicks : 0);
    return bRead;
}

} // namespace corvane
