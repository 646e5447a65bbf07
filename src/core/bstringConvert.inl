// Conversion between code pages, UTF-16 and BSTRs. Compiled as part of bstring.cpp.
#include "core/bstring.h"

#include "core/ComPtr.h"
#include "core/DebugTrace.h"

#include <mlang.h>
#include <oleauto.h>

#include <algorithm>
#include <new>

namespace corvane
{

namespace
{

constexpr int kIso2022Korean = 50225;

// MinGW's libraries lack these two.
constexpr CLSID kMultiLanguageClass = {0x275c23e2, 0x3747, 0x11d0, {0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46}};
constexpr IID kMultiLanguage2 = {0xdccfc164, 0x2b38, 0x11d2, {0xb7, 0xec, 0x00, 0xc0, 0x4f, 0x8f, 0x5d, 0x9a}};

BSTR Allocated(BSTR bstr)
{
    if (!bstr)
        throw std::bad_alloc();
    return bstr;
}

// Bytes of one code page on their way to UTF-16.
class Decoder
{
public:
    Decoder(btext bytes, int nCodepage) : m_bytes(bytes), m_nCodepage(std::max(nCodepage, 0)) {}

    void UseMultiLanguageService()
    {
        m_bUseService = true;
        CoCreateInstance(kMultiLanguageClass, nullptr, CLSCTX_INPROC_SERVER, kMultiLanguage2, m_pService.put_void());
    }

    // 0 when nothing converts.
    int Measure() const { return Convert(nullptr, 0); }

    int Convert(wchar_t* pOut, int nRoom) const
    {
        if (m_bytes.empty())
            return 0;
        if (!m_bUseService)
            return MultiByteToWideChar(m_nCodepage, 0, m_bytes.data(), m_bytes.length(), pOut, nRoom);

        DWORD dwMode = 0;
        UINT nBytes = m_bytes.length();
        UINT nUnits = nRoom;
        const bool bConverted =
            m_pService && SUCCEEDED(m_pService->ConvertStringToUnicode(
                              &dwMode, m_nCodepage, const_cast<char*>(m_bytes.data()), &nBytes, pOut, &nUnits));
        return bConverted ? static_cast<int>(nUnits) : 0;
    }

    wbstring& AppendTo(wbstring& wbsOut, int nMeasured) const
    {
        if (nMeasured > 0)
        {
            wbsOut.reserve(int64_t{wbsOut.nSize} + nMeasured);
            wbsOut.nSize += std::min(Convert(wbsOut.pData + wbsOut.nSize, nMeasured), nMeasured);
        }
        return wbsOut;
    }

private:
    btext m_bytes;
    UINT m_nCodepage;
    bool m_bUseService = false;
    ComPtr<IMultiLanguage2> m_pService;
};

bstring& AppendEncoded(bstring& bsOut, wbtext text, int nCodepage)
{
    const auto convert = [&](char* pOut, int nRoom) {
        return WideCharToMultiByte(std::max(nCodepage, 0), 0, text.data(), text.length(), pOut, nRoom, nullptr,
                                   nullptr);
    };
    if (const int nMeasured = text.empty() ? 0 : convert(nullptr, 0); nMeasured > 0)
    {
        bsOut.reserve(int64_t{bsOut.nSize} + nMeasured);
        bsOut.nSize += convert(bsOut.pData + bsOut.nSize, nMeasured);
    }
    return bsOut;
}

} // namespace

wbtext BstrText(BSTR bstr)
{
    return {bstr, SysStringLen(bstr)};
}

bstring ToBytes(wbtext text, int nCodepage)
{
    bstring bsOut;
    AppendEncoded(bsOut, text, nCodepage);
    return bsOut;
}

// Converting back tells: best-fit characters, the default character and failed conversions all come back different.
std::optional<bstring> ToBytesExactly(wbtext text, int nCodepage)
{
    bstring bsOut = ToBytes(text, nCodepage);
    if (ToWide(bsOut, nCodepage).view() != text)
        return std::nullopt;
    return bsOut;
}

wbstring ToWide(btext bytes, int nCodepage)
{
    wbstring wbsOut;
    wbsOut.import_bstring(bytes, nCodepage);
    return wbsOut;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::append_bstr(BSTR bstr)
{
    if constexpr (kNarrow)
        return AppendEncoded(*this, BstrText(bstr), CP_ACP);
    else
        return append(BstrText(bstr));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::assign_bstr(BSTR bstr, int nCodepage) requires kNarrow
{
    return AppendEncoded(clear(), BstrText(bstr), nCodepage);
}

template <class Char>
BSTR basic_bstring<Char>::to_bstr(int nCodepage) const requires kNarrow
{
    if (nCodepage == 0 && empty())
        return nullptr;
    const Decoder decoder(*this, nCodepage == 0 ? CP_THREAD_ACP : nCodepage);
    const int nLength = decoder.Measure();
    BSTR bstr = Allocated(SysAllocStringLen(nullptr, nLength));
    decoder.Convert(bstr, nLength);
    return bstr;
}

template <class Char>
BSTR basic_bstring<Char>::to_bstr(int nCodepage, int nStart, int nLength) const requires kNarrow
{
    return slice(nStart).slice(0, nLength).to_bstr(nCodepage);
}

template <class Char>
BSTR basic_bstring<Char>::to_bstr_bytes() const requires kNarrow
{
    return Allocated(SysAllocStringByteLen(pData, nSize));
}

template <class Char>
BSTR basic_bstring<Char>::to_bstr() const requires(!kNarrow)
{
    return Allocated(SysAllocStringLen(pData, nSize));
}

template <class Char>
bstring& basic_bstring<Char>::export_bstring(bstring& bsOut, int nCodepage) const requires(!kNarrow)
{
    return AppendEncoded(bsOut.clear(), *this, nCodepage);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::import_bstring(btext source, int nCodepage) requires(!kNarrow)
{
    clear();
    if (source.empty())
        return *this;
    Trace("import_bstring, nSrcCP=", std::max(nCodepage, 0), ", bs.nSize=", source.length());

    Decoder decoder(source, nCodepage);
    if (nCodepage == kIso2022Korean)
        decoder.UseMultiLanguageService();
    int nLength = decoder.Measure();
    const DWORD dwError = GetLastError();
    Trace("import_bstring for CP=nSrcCP, nConvertedLen=", nLength);

    if (nLength < 1)
    {
        Trace("import_bstring, GetLastError=", dwError);
        decoder = Decoder(source, CP_ACP);
        nLength = decoder.Measure();
        Trace("import_bstring for CP=0, nConvertedLen=", nLength);
    }
    return decoder.AppendTo(*this, nLength);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::import_bstring_append(btext source, int nCodepage) requires(!kNarrow)
{
    const Decoder decoder(source, nCodepage);
    if (const int nLength = decoder.Measure(); nLength > 0)
        return decoder.AppendTo(*this, nLength);
    const Decoder fallback(source, CP_ACP);
    return fallback.AppendTo(*this, fallback.Measure());
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::import_bstring_slice(const bstring& bsSource, int nStart, int nEnd,
                                                               int nCodepage) requires(!kNarrow)
{
    return import_bstring_append(bsSource.slice(nStart, nEnd), nCodepage);
}

} // namespace corvane
