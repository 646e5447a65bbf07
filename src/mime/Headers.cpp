#include "mime/Headers.h"

#include "core/Chars.h"
#include "mime/codecs/HeaderDecoding.h"

#include <algorithm>

namespace corvane
{

namespace
{

bool IsOneOf(const bstring& bsName, std::initializer_list<btext> names)
{
    return std::ranges::any_of(names,
                               [&](btext name) { return name.length() == bsName.nSize && bsName.equals_nocase(name); });
}

bool HasParameters(const CMIMEHeader& header)
{
    return IsOneOf(header.m_bsKey, {kContentType, kContentDisposition});
}

bool IsNameChar(char c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '$' || c == '_';
}

btext TrimmedLeft(btext text)
{
    const size_t nStart = text.find_first_not_of(" \t");
    return nStart == btext::npos ? btext() : text.substr(nStart);
}

// Some senders fold in the middle of an encoded word, which holds no white space: there the fold's blanks go too.
bool FoldsInsideEncodedWord(btext value, btext line)
{
    const size_t nStart = value.rfind("=?");
    if (nStart == btext::npos)
        return false;
    const btext begun = value.substr(nStart + 2);
    const btext rest = TrimmedLeft(line);
    const btext ending = rest.substr(0, rest.find_first_of(" \t"));
    return std::ranges::count(begun, '?') == 2 && begun.find_first_of(" \t") == btext::npos &&
           ending.find("?=") != btext::npos;
}

class HeaderBlockParser
{
public:
    explicit HeaderBlockParser(CMIMEHeaders& headers) : m_headers(headers) {}

    void AddLine(const bstring& bsLine)
    {
        if (IsBlank(bsLine[0]))
            return Continue(bsLine);

        const int nColon = static_cast<int>(FieldNameOf(bsLine).length());
        if (nColon == 0)
            return;
        const bool bPadded = nColon + 1 < bsLine.nSize && IsBlank(bsLine[nColon + 1]);
        AddField(bsLine.slice(0, nColon), bsLine.slice(nColon + 1 + bPadded));
    }

private:
    void AddField(const bstring& bsName, const bstring& bsValue)
    {
        CMIMEHeader*& pNamesake = m_mapByName[bsName];
        if (pNamesake && !IsOneOf(bsName, {kReceived, kContentType, kContentTransferEncoding}))
        {
            m_nLastLine = pNamesake->m_bsValue.nSize;
            AppendAll(pNamesake->m_bsValue, IsOneOf(bsName, {"To", "Cc", "Bcc"}) ? ", " : "\r\n", bsValue);
            AppendAll(pNamesake->m_bsRawValue, "\r\n\t", bsValue);
        }
        else
        {
            pNamesake = &m_headers.AppendHeader(bsName);
            pNamesake->m_bsValue = bsValue;
            pNamesake->m_bsRawValue = bsValue;
            m_nLastLine = 0;
        }
        m_pCurrent = pNamesake;
    }

    void Continue(const bstring& bsLine)
    {
        if (!m_pCurrent)
            return;
        AppendAll(m_pCurrent->m_bsRawValue, "\r\n", bsLine);

        // Unfolding removes the line break alone: the blank or tab after it separates words. Before the first word
        // it separates nothing.
        bstring& bsValue = m_pCurrent->m_bsValue;
        const bool bParameters = HasParameters(*m_pCurrent);
        const btext lastLine = bsValue.view().substr(m_nLastLine);
        const bool bTrimmed =
            FoldsInsideEncodedWord(lastLine, bsLine) || (!bParameters && TrimmedLeft(bsValue).empty());
        m_nLastLine = bsValue.nSize;
        AppendAll(bsValue, bParameters ? "\r\n" : "", bTrimmed ? TrimmedLeft(bsLine) : bsLine);
    }

    CMIMEHeaders& m_headers;
    std::map<bstring, CMIMEHeader*> m_mapByName; // the names are views into the section
    CMIMEHeader* m_pCurrent = nullptr;
    size_t m_nLastLine = 0; // where the current value's last line begins, so that a long header costs no rescan
};

// Only the two that a writer must escape: any other backslash in an old name stands for itself.
void UndoQuotedPairs(bstring& bsValue)
{
    if (bsValue.find('\\') < 0)
        return;
    bstring bsPlain;
    for (int i = 0; i < bsValue.nSize; ++i)
    {
        const bool bPair = bsValue[i] == '\\' && (bsValue.equals_at(i + 1, "\\") || bsValue.equals_at(i + 1, "\""));
        i += bPair;
        AppendAll(bsPlain, bsValue[i]);
    }
    bsValue = std::move(bsPlain);
}

void AddParameter(CMIMEHeader& header, const bstring& bsPiece)
{
    const int nEquals = bsPiece.find('=');
    if (nEquals < 1 || nEquals + 1 == bsPiece.nSize)
        return;

    bstring bsName = bsPiece.slice(0, nEquals);
    bsName.trim_whitespace().to_lower();
    bstring bsValue = bsPiece.slice(nEquals + 1);
    const bool bQuoted = bstring(bsValue).trim_whitespace().is_enclosed_by("\"\"");
    bsValue.trim_unquote();
    if (bQuoted)
        UndoQuotedPairs(bsValue);
    if (bsName.contains("*"))
        bsValue.replace("\r\n", "");
    header.m_mapParams[std::move(bsName)] = std::move(bsValue);
}

// One of name*, name*0, name*0*, name*1 and so on.
struct ParameterPiece
{
    int nNumber;
    bool bExtended;
    bstring bsValue;
};

std::vector<ParameterPiece> TakePieces(std::map<bstring, bstring>& mapParams, btext param)
{
    std::vector<ParameterPiece> pieces;
    std::erase_if(mapParams, [&](const auto& entry) {
        const auto& [bsName, bsValue] = entry;
        const bool bPiece = bsName.equals_at(param.length(), "*") && bsName.equals_at(0, param);
        if (bPiece)
            pieces.push_back({bsName.slice(param.length() + 1).to_int(), bsName.last_char() == '*', bsValue});
        return bPiece;
    });
    std::ranges::stable_sort(pieces, {}, &ParameterPiece::nNumber);
    return pieces;
}

template <class String>
std::optional<String> BorrowParameter(const std::map<bstring, String>& parameters, btext param)
{
    const auto found = parameters.find(bstring::borrow(param));
    if (found == parameters.end())
        return std::nullopt;
    return String::borrow(found->second);
}

// A comment may stand wherever a blank may, outside quoted strings, and nests. A value whose quote or comment never
// closes is left as it is, as its writer did not mean one.
bstring WithoutComments(const bstring& bsValue)
{
    bstring bsPlain;
    bool bQuoted = false;
    int nDepth = 0;
    for (int i = 0; i < bsValue.nSize; ++i)
    {
        const char c = bsValue[i];
        const bool bPair = c == '\\' && (bQuoted || nDepth > 0) && i + 1 < bsValue.nSize;
        if (nDepth > 0)
            nDepth += bPair ? 0 : (c == '(') - (c == ')');
        else if (!bQuoted && c == '(')
            nDepth = 1;
        else
        {
            bQuoted ^= c == '"' && !bPair;
            bsPlain.append(bsValue.view().substr(i, 1 + bPair));
        }
        i += bPair;
    }
    return bQuoted || nDepth > 0 ? bstring(bsValue.view()) : bsPlain;
}

} // namespace

CMIMEHeader& CMIMEHeaders::AppendHeader(btext name)
{
    auto pHeader = CreateObject<CMIMEHeader>();
    pHeader->m_bsKey.assign(name);
    return *m_items.emplace_back(std::move(pHeader));
}

CMIMEHeader& CMIMEHeaders::FindOrAppend(btext name)
{
    CMIMEHeader* pHeader = FindHeader(name);
    return pHeader ? *pHeader : AppendHeader(name);
}

bool CMIMEHeaders::RemoveHeaderByName(btext name)
{
    const int nIndex = GetHeaderIndex(name);
    if (nIndex >= 0)
        m_items.erase(m_items.begin() + nIndex);
    return nIndex >= 0;
}

int CMIMEHeaders::GetHeaderIndex(btext name) const
{
    const auto found = std::ranges::find_if(m_items, [&](const auto& p) { return IsOneOf(p->m_bsKey, {name}); });
    return found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
}

CMIMEHeader* CMIMEHeaders::FindHeader(btext name) const
{
    const int nIndex = GetHeaderIndex(name);
    return nIndex < 0 ? nullptr : m_items[nIndex].get();
}

std::optional<bstring> CMIMEHeaders::GetHeaderParam(btext name, btext param) const
{
    const CMIMEHeader* pHeader = FindHeader(name);
    return pHeader ? BorrowParameter(pHeader->m_mapParams, param) : std::nullopt;
}

std::optional<wbstring> CMIMEHeaders::GetHeaderParamDecoded(btext name, btext param) const
{
    const CMIMEHeader* pHeader = FindHeader(name);
    return pHeader ? BorrowParameter(pHeader->m_mapParamsDecoded, param) : std::nullopt;
}

bool IsStandardHeader(const bstring& bsName)
{
    return IsOneOf(bsName, {"return-path", "from", "reply-to", "to", "cc", "bcc", "subject", "date", "message-id",
                            kContentType, kContentTransferEncoding, "mime-version", "x-mailer"});
}

btext FieldNameOf(btext line)
{
    const size_t nColon = std::ranges::find_if_not(line, IsNameChar) - line.begin();
    return nColon > 0 && line.substr(nColon).starts_with(':') ? line.substr(0, nColon) : btext();
}

void ParseHeaderBlock(CMIMEHeaders& headers, const bstring& bsSection)
{
    HeaderBlockParser parser(headers);
    for (bstring bsRest = bsSection.slice(0); !bsRest.empty();)
    {
        const bstring bsLine = bsRest.slice(0, bsRest.find("\r\n"));
        if (!bsLine.empty())
            parser.AddLine(bsLine);
        bsRest.attach(bsRest.slice(bsLine.nSize).slice(2));
    }
}

void ParseHeaderParams(CMIMEHeaders& headers)
{
    bstring::Vector bsvPieces;
    for (const auto& pHeader : headers.m_items)
    {
        if (!HasParameters(*pHeader))
            continue;
        // Some writers leave a backslash unescaped before a closing quote.
        if (!pHeader->m_bsValue.split_unquoted(bsvPieces, ';', true))
            pHeader->m_bsValue.split_unquoted(bsvPieces, ';');
        if (bsvPieces.empty())
            continue;
        // The value may begin or end with a fold.
        pHeader->m_bsMainValue = std::move(bsvPieces.front().trim_whitespace().to_lower());
        for (size_t i = 1; i < bsvPieces.size(); ++i)
            AddParameter(*pHeader, bsvPieces[i]);
    }
}

bool ParseHeaderParamsDecoded(CMIMEHeader& header, btext param)
{
    wbstring wbsValue = TakeExtendedParameter(header.m_mapParams, param);
    if (wbsValue.empty())
        return false;
    header.m_mapParamsDecoded[bstring(param)] = std::move(wbsValue);
    return true;
}

wbstring TakeExtendedParameter(std::map<bstring, bstring>& mapParams, btext param)
{
    int nCodepage = kNoCodepage;
    std::vector<MimeWordChunk> chunks;
    std::vector<ParameterPiece> pieces = TakePieces(mapParams, param);
    for (ParameterPiece& piece : pieces)
    {
        MimeWordChunk& chunk = chunks.emplace_back();
        chunk.m_bEncoded = DecodeRfc2231Value(piece.bsValue.strip_pairs("\"\""), chunk.m_bsData, nCodepage,
                                              piece.bExtended && piece.nNumber == pieces.front().nNumber);
        chunk.m_nCodepage = nCodepage;
    }

    wbstring wbsValue;
    for (const MimeWordChunk& chunk : JoinChunks(std::move(chunks)))
    {
        bstring bsBytes;
        wbstring wbsText;
        AppendAll(wbsValue, chunk.m_bEncoded ? wbsText.import_bstring_append(PercentDecode(bsBytes, chunk.m_bsData),
                                                                             chunk.m_nCodepage)
                                             : DecodeMimeWords(chunk.m_bsData, wbsText, nCodepage));
    }
    return wbsValue;
}

std::optional<wbstring> DecodedParameter(CMIMEHeaders& headers, btext name, btext param, int nCodepage)
{
    if (CMIMEHeader* pHeader = headers.FindHeader(name); pHeader && ParseHeaderParamsDecoded(*pHeader, param))
        return headers.GetHeaderParamDecoded(name, param);

    const auto raw = headers.GetHeaderParam(name, param);
    if (!raw)
        return std::nullopt;
    wbstring wbsValue;
    DecodeMimeWords(*raw, wbsValue, nCodepage).replace(L"\r\n", L"");
    return wbsValue;
}

std::optional<wbstring> DecodedParameterWithoutComments(const CMIMEHeaders& headers, btext name, btext param,
                                                        int nCodepage)
{
    const CMIMEHeader* pHeader = headers.FindHeader(name);
    if (!pHeader || !HasParameters(*pHeader))
        return std::nullopt;
    const auto pPlain = CreateObject<CMIMEHeaders>();
    pPlain->AppendHeader(name).m_bsValue = WithoutComments(pHeader->m_bsValue);
    ParseHeaderParams(*pPlain);
    const auto value = DecodedParameter(*pPlain, name, param, nCodepage);
    return value ? std::optional(wbstring(value->view())) : std::nullopt; // the parameters above go with this call
}

void DecodeHeaders(CMIMEHeaders& headers, int nCodepage)
{
    for (const auto& pHeader : headers.m_items)
        DecodeMimeWords(pHeader->m_bsValue, pHeader->m_wbsValue, nCodepage);
}

} // namespace corvane
