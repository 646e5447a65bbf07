#include "mime/codecs/Unicode.h"

#include "core/Chars.h"
#include "core/Charset.h"
#include "core/DebugTrace.h"

#include <algorithm>
#include <cstring>

namespace corvane
{

namespace
{

constexpr btext kUtf16Mark = "\xFF\xFE";
constexpr uint32_t kFirstPairedCodePoint = 0x10000;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr wchar_t kReplacementCharacter = 0xFFFD;
// No double-byte code page has a control character, a blank or a hyphen as second byte: before one of those a lead
// byte stands alone, and a line break is never taken into a character.
constexpr unsigned char kLowestTrailByte = '0';

bool NeedsConversion(int nSource, int nTarget)
{
    return nSource != kNoCodepage && nTarget != kNoCodepage && nSource != nTarget;
}

// Empty on failure.
wbstring ToUtf16(btext data, int nCodepage)
{
    wbstring wbsText(data.length());
    if (nCodepage == kUtf16Codepage)
    {
        data.remove_prefix(data.starts_with(kUtf16Mark) ? kUtf16Mark.size() : 0);
        wbsText.nSize = data.length() / 2;
        std::memcpy(wbsText.pData, data.data(), wbsText.nSize * sizeof(wchar_t));
        return wbsText;
    }
    wbsText.nSize = MultiByteToWideChar(nCodepage, 0, data.data(), data.length(), wbsText.pData, wbsText.nCapacity);
    if (wbsText.empty())
        Trace("MultiByteToWideChar failed for codepage=", nCodepage, " with GetLastError()=", GetLastError());
    return wbsText;
}

constexpr size_t Utf8SequenceLength(unsigned char nLead)
{
    return nLead >= 0xF8 ? 1 : nLead >= 0xF0 ? 4 : nLead >= 0xE0 ? 3 : nLead >= 0xC0 ? 2 : 1;
}

constexpr bool IsUtf8Continuation(unsigned char nByte)
{
    return (nByte & 0xC0) == 0x80;
}

constexpr bool IsGb18030Digit(unsigned char nByte)
{
    return nByte >= '0' && nByte <= '9';
}

constexpr bool IsGb18030Lead(unsigned char nByte)
{
    return nByte >= 0x81 && nByte <= 0xFE;
}

constexpr bool IsIso2022JpCodepage(int nCodepage)
{
    return nCodepage >= 50220 && nCodepage <= 50222;
}

constexpr btext kIso2022JpRunStart = "\x1B$";
constexpr size_t kIso2022JpCharLength = 2;

bool ClosesIso2022JpRun(btext text)
{
    return text.starts_with(kIso2022JpAscii) || text.starts_with("\x1B(J");
}

// ESC $ and a final byte, or ESC $ ( and one.
size_t Iso2022JpRunEscapeLength(btext text)
{
    return std::min<size_t>(text.starts_with("\x1B$(") ? 4 : 3, text.size());
}

// A run ends after the escape back to ASCII or JIS-Roman. One left open ends with its line, where it should have
// closed.
size_t Iso2022JpRunLength(btext text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const btext rest = text.substr(i);
        if (rest.starts_with("\r\n"))
            return i;
        if (ClosesIso2022JpRun(rest))
            return i + kIso2022JpAscii.size();
    }
    return text.size();
}

} // namespace

wbstring& AppendCodePoint(wbstring& wbsOut, uint32_t nCodePoint)
{
    if (nCodePoint > kLastCodePoint)
        return AppendAll(wbsOut, kReplacementCharacter);
    if (nCodePoint < kFirstPairedCodePoint)
        return AppendAll(wbsOut, static_cast<wchar_t>(nCodePoint));
    const uint32_t nBits = nCodePoint - kFirstPairedCodePoint;
    return AppendAll(wbsOut, static_cast<wchar_t>(0xD800 + (nBits >> 10)),
                     static_cast<wchar_t>(0xDC00 + (nBits & 0x3FF)));
}

int Utf16ToUcs4(wbtext text, uint32_t* pCodePoints)
{
    int nCount = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (!IsSurrogate(text[i]))
            pCodePoints[nCount++] = text[i];
        else if (i > 0 && IsHighSurrogate(text[i - 1]) && IsLowSurrogate(text[i]))
            pCodePoints[nCount++] = CombineSurrogates(text[i - 1], text[i]);
    }
    return nCount;
}

wbstring& Ucs4ToUtf16(wbstring& wbsOut, const uint32_t* pCodePoints)
{
    for (; *pCodePoints != 0; ++pCodePoints)
        AppendCodePoint(wbsOut, *pCodePoints);
    return wbsOut;
}

bool IsUtf8(btext text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80)
            continue;
        // The range of the first trailing byte rules out the overlong forms, the surrogates and what lies beyond.
        int nTrailing = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            nTrailing = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            nTrailing = 2;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            nTrailing = 3;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        }
        if (nTrailing == 0 || text.size() - i < static_cast<size_t>(nTrailing))
            return false;
        for (; nTrailing > 0; --nTrailing, low = 0x80, high = 0xBF)
        {
            const auto trailing = static_cast<unsigned char>(text[i++]);
            if (trailing < low || trailing > high)
                return false;
        }
    }
    return true;
}

int CodepageOfUnlabelled(btext text, int nCodepage)
{
    return !IsAsciiString(text) && IsUtf8(text) ? CP_UTF8 : nCodepage;
}

bool CanConvertTo(int nCodepage)
{
    return !ToBytes(L"a", nCodepage).empty();
}

wbstring TextFromCodepage(btext data, int nCodepage)
{
    return nCodepage == kUtf16Codepage ? ToUtf16(data, nCodepage) : ToWide(data, nCodepage);
}

bstring BytesInCodepage(wbtext text, int nCodepage)
{
    if (nCodepage != kUtf16Codepage)
        return ToBytes(text, nCodepage);
    return bstring(btext(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

int CodepageFromBOM(btext data, int nCodepage)
{
    return data.starts_with(kUtf16Mark) ? kUtf16Codepage : nCodepage;
}

CodepageCharacters::CodepageCharacters(int nCodepage)
{
    if (nCodepage == CP_UTF8)
        m_form = Form::kUtf8;
    else if (nCodepage == kGb18030Codepage)
        m_form = Form::kGb18030;
    else if (IsIso2022JpCodepage(nCodepage))
        m_form = Form::kIso2022Jp;
    else if (CPINFO info; GetCPInfo(nCodepage < 0 ? CP_ACP : nCodepage, &info) && info.MaxCharSize == 2)
    {
        m_form = Form::kDoubleByte;
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
            std::fill(&m_leadBytes[info.LeadByte[i]], &m_leadBytes[info.LeadByte[i + 1]] + 1, true);
    }
}

size_t CodepageCharacters::FirstLength(btext text, btext openRun) const
{
    if (m_form == Form::kIso2022Jp && !openRun.empty() && !text.starts_with("\r\n"))
        return std::min(ClosesIso2022JpRun(text) ? kIso2022JpAscii.size() : kIso2022JpCharLength, text.size());
    if (text.size() < 2 || m_form == Form::kSingleByte)
        return std::min<size_t>(text.size(), 1);
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    switch (m_form)
    {
    case Form::kUtf8:
    {
        const size_t nLength = std::min(Utf8SequenceLength(byteAt(0)), text.size());
        size_t n = 1;
        while (n < nLength && IsUtf8Continuation(byteAt(n)))
            ++n;
        return n;
    }
    case Form::kDoubleByte:
        return m_leadBytes[byteAt(0)] && byteAt(1) >= kLowestTrailByte ? 2 : 1;
    case Form::kGb18030:
        if (!IsGb18030Lead(byteAt(0)))
            return 1;
        if (text.size() >= 4 && IsGb18030Digit(byteAt(1)) && IsGb18030Lead(byteAt(2)) && IsGb18030Digit(byteAt(3)))
            return 4;
        return byteAt(1) >= 0x40 && byteAt(1) != 0x7F && byteAt(1) != 0xFF ? 2 : 1;
    case Form::kIso2022Jp:
        return text.starts_with("\x1B$") ? Iso2022JpRunLength(text) : 1;
    default:
        return 1;
    }
}

size_t CodepageCharacters::FittingLength(btext text, size_t nMax, btext openRun) const
{
    if (m_form == Form::kIso2022Jp)
        return FittingIso2022JpLength(text, nMax, openRun);
    if (m_form == Form::kSingleByte)
        return std::min(std::max<size_t>(nMax, 1), text.size());
    size_t nLength = FirstLength(text);
    for (size_t nNext; nLength < text.size() && nLength + (nNext = FirstLength(text.substr(nLength))) <= nMax;)
        nLength += nNext;
    return nLength;
}

size_t CodepageCharacters::FindMark(btext text, btext marks) const
{
    if (m_form == Form::kSingleByte || m_form == Form::kUtf8)
        return text.find_first_of(marks);
    for (size_t i = 0; i < text.size();)
    {
        const size_t nLength = FirstLength(text.substr(i));
        if (nLength == 1 && marks.find(text[i]) != btext::npos)
            return i;
        i += nLength;
    }
    return btext::npos;
}

size_t CodepageCharacters::FittingIso2022JpLength(btext text, size_t nMax, btext openRun) const
{
    const size_t nRoom = nMax - std::min(nMax, openRun.size());
    const size_t nClose = kIso2022JpAscii.size();
    size_t nLength = 0;
    for (bool bInRun = !openRun.empty(); nLength < text.size();)
    {
        const btext rest = text.substr(nLength);
        if (bInRun)
        {
            // The line ends the run, and the piece.
            if (rest.starts_with("\r\n"))
                break;
            // The run's own close takes the room kept for ours.
            const bool bCloses = ClosesIso2022JpRun(rest);
            const size_t nCharacter = FirstLength(rest, openRun.empty() ? kIso2022JpRunStart : openRun);
            if (!bCloses && nLength > 0 && nLength + nCharacter + nClose > nRoom)
                break;
            nLength += nCharacter;
            bInRun = !bCloses;
            continue;
        }
        const size_t nCharacter = FirstLength(rest);
        if (nLength + nCharacter <= nRoom)
        {
            nLength += nCharacter;
            continue;
        }
        // A run that fits a piece of its own goes whole to the next one.
        if (!rest.starts_with(kIso2022JpRunStart) || nCharacter <= nMax)
            return nLength > 0 ? nLength : nCharacter;
        const size_t nOpen = Iso2022JpRunEscapeLength(rest);
        if (nLength > 0 && nLength + nOpen + kIso2022JpCharLength + nClose > nRoom)
            break;
        // Its escape goes with its first character.
        nLength += nOpen;
        nLength += FirstLength(text.substr(nLength), kIso2022JpRunStart);
        bInRun = true;
    }
    return nLength;
}

btext CodepageCharacters::OpenRunAfter(btext piece, btext openRun) const
{
    if (m_form != Form::kIso2022Jp)
        return {};
    for (size_t i = 0; i < piece.size(); ++i)
    {
        const btext rest = piece.substr(i);
        if (rest.starts_with(kIso2022JpRunStart))
            openRun = rest.substr(0, Iso2022JpRunEscapeLength(rest));
        else if (rest.starts_with("\x1B(") || rest.starts_with("\r\n"))
            openRun = {};
    }
    return openRun;
}

bstring& ConvertCodepage(bstring& bsOut, btext data, int nSourceCodepage, int nTargetCodepage)
{
    if (data.empty() || !NeedsConversion(nSourceCodepage, nTargetCodepage))
        return bsOut.assign(data);
    bstring bsConverted = BytesInCodepage(ToUtf16(data, nSourceCodepage), nTargetCodepage);
    return bsConverted.empty() ? bsOut.assign(data) : bsConverted.move_to(bsOut);
}

} // namespace corvane
