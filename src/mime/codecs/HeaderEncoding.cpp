#include "mime/codecs/HeaderEncoding.h"

#include "core/Chars.h"
#include "mime/codecs/TransferEncoding.h"
#include "mime/codecs/Unicode.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace corvane
{

namespace
{

constexpr btext kAddressHeaders[] = {"to", "cc", "from", "reply-to", "disposition-notification-to", "return-path"};
// Free text, in which a word too long for a line may go as encoded words.
constexpr btext kUnstructuredHeaders[] = {"subject", "comments"};
// The parameters of an attachment, whose ASCII stays unfolded: a reader may keep a fold inside quotes as part of it.
constexpr btext kParameters[] = {"name", "filename"};
constexpr btext kWordEnd = "?=";

constexpr int kMaxNameAndCharset = 60;
// The columns at which a line is folded.
constexpr int kWordStartColumn = 68;
constexpr int kAddressColumn = 70;
constexpr int kBWordColumn = 72;
constexpr int kQWordColumn = 74;
// RFC 2047 allows an encoded word 75 characters, its prefix and end included.
constexpr int kMaxWordLength = 75;

bool IsAmongHeaders(btext name, std::span<const btext> headers)
{
    const bstring bsName = bstring::borrow(name);
    return std::ranges::any_of(headers, [&](btext header) { return bsName.equals_nocase(header); });
}

// The pieces at which ASCII text may fold: the first word, then each run of blanks with the word after it.
std::vector<btext> FoldablePieces(btext text)
{
    std::vector<btext> pieces;
    for (size_t nStart = 0; nStart < text.size();)
    {
        const size_t nWord = std::min(text.find_first_not_of(" \t", nStart), text.size());
        const size_t nEnd = std::min(text.find_first_of(" \t", nWord), text.size());
        pieces.push_back(text.substr(nStart, nEnd - nStart));
        nStart = nEnd;
    }
    return pieces;
}

// A word that stands for a name or a comment of an address list may hold only these as they are (RFC 2047): any other
// byte, such as the second byte "@" of a Shift_JIS character, would read as the list's own punctuation.
constexpr bool IsPhraseLiteral(char c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || btext("!*+-/").find(c) != btext::npos;
}

// Writes a header's value, keeping count of the column.
class HeaderWriter
{
public:
    HeaderWriter(bstring& bsOut, int nColumn, btext charset, int nCodepage, bool bBase64, bool bInAddresses = false)
        : m_bsOut(bsOut), m_bsPrefix(Concat("=?", charset, bBase64 ? "?B?" : "?Q?")), m_nCodepage(nCodepage),
          m_characters(nCodepage), m_nColumn(nColumn), m_bBase64(bBase64), m_bInAddresses(bInAddresses)
    {}

    // The same words, written elsewhere.
    HeaderWriter(const HeaderWriter& other, bstring& bsOut)
        : m_bsOut(bsOut), m_bsPrefix(other.m_bsPrefix), m_nCodepage(other.m_nCodepage),
          m_characters(other.m_characters), m_nColumn(other.m_nColumn), m_bBase64(other.m_bBase64),
          m_bInAddresses(other.m_bInAddresses)
    {}

    void Write(btext text)
    {
        AppendAll(m_bsOut, text);
        m_nColumn += text.length();
    }

    // Readers take unencoded 8-bit header text for UTF-8 (RFC 6532), whatever charset the words name.
    bstring AddressBytes(btext text) const
    {
        if (IsAsciiString(text) || m_nCodepage == CP_UTF8)
            return bstring::borrow(text);
        return ToBytes(ToWide(text, m_nCodepage), CP_UTF8);
    }

    void WriteAddress(btext text) { Write(AddressBytes(text)); }

    void WriteBlankOrFold()
    {
        if (m_nColumn > kAddressColumn)
            Fold();
        else
            Write(" ");
    }

    // A phrase is one word, and folds only where that word and the nFollowing bytes after it would overrun the line.
    // ASCII that would overrun it folds before a blank, or, with bMayEncode, goes as encoded words when one of its
    // words alone is too long for a line.
    void WritePhrase(btext text, size_t nFollowing, bool bMayEncode)
    {
        if (!IsAsciiString(text))
            EncodeWord(text, m_nColumn + UnfoldedWordLength(text) + nFollowing > kMaxMailLineLength);
        else if (m_nColumn + text.size() + nFollowing <= kMaxMailLineLength)
            Write(text);
        else if (bMayEncode && !CanFold(text))
            EncodeWord(text, true);
        else
            WriteFolded(text);
    }

    bool CanFold(btext text) const
    {
        const std::vector<btext> pieces = FoldablePieces(text);
        return pieces.empty() ||
               (m_nColumn + pieces.front().size() <= kMaxMailLineLength &&
                std::ranges::all_of(pieces, [](btext piece) { return piece.size() <= kMaxMailLineLength; }));
    }

    // A word with no blank to fold at stays whole.
    void WriteFolded(btext text)
    {
        for (const btext piece : FoldablePieces(text))
        {
            // The blank stays at the start of the next line, so a reader unfolds the text as it was.
            if (m_nColumn + piece.size() > kMaxMailLineLength && IsBlank(piece.front()) &&
                piece.size() <= kMaxMailLineLength)
            {
                Write("\r\n");
                m_nColumn = 0;
            }
            Write(piece);
        }
    }

    // Without bFold, a text too long for one word goes as several on the same line.
    void EncodeWord(btext bytes, bool bFold)
    {
        if (bytes.empty())
            return;
        if (bFold && m_nColumn + m_bsPrefix.nSize >= kWordStartColumn)
            Fold();
        StartWord();
        if (m_bBase64)
            EncodeWordB(bytes, bFold);
        else
            EncodeWordQ(bytes, bFold);
        Write(kWordEnd);
    }

private:
    size_t UnfoldedWordLength(btext bytes) const
    {
        bstring bsWords;
        HeaderWriter(*this, bsWords).EncodeWord(bytes, false);
        return bsWords.nSize;
    }

    void Fold()
    {
        Write("\r\n\t");
        m_nColumn = 1;
    }

    void StartWord()
    {
        m_nWordStart = m_nColumn;
        Write(m_bsPrefix);
    }

    // Two words on one line are parted by a blank, which readers drop.
    void StartNextWord(bool bFold)
    {
        Write(kWordEnd);
        if (bFold)
            Fold();
        else
            Write(" ");
        StartWord();
    }

    // A word ends only between two characters: before a literal, or between two characters that are escaped, or
    // anywhere that keeps it within the length allowed. A run of ISO-2022-JP too long for a word of its own is
    // entered, and cut between two of its characters.
    void EncodeWordQ(btext bytes, bool bFold)
    {
        const int nWordRoom = kMaxWordLength - m_bsPrefix.nSize - static_cast<int>(kWordEnd.size());
        bool bAfterEscaped = false;
        btext openRun;
        while (!bytes.empty())
        {
            size_t nLength = m_characters.FirstLength(bytes, openRun);
            if (openRun.empty() && std::cmp_greater(QLength(bytes.substr(0, nLength)), nWordRoom))
                nLength = m_characters.FittingLength(bytes, 1);
            const btext character = bytes.substr(0, nLength);
            bytes.remove_prefix(character.size());
            const btext runAfter = m_characters.OpenRunAfter(character, openRun);
            const bool bLiteral = character.size() == 1 && IsQLiteral(character[0]);
            const int nWordLength = m_nColumn - m_nWordStart;
            if (!openRun.empty())
            {
                // Room stays for the escape that closes the run at the end of the word.
                const bool bFull =
                    nWordLength + QLength(character) + QLength(kIso2022JpAscii) + kWordEnd.size() > kMaxWordLength;
                if (!runAfter.empty() && (bFull || (bFold && m_nColumn >= kQWordColumn)))
                    StartNextWordInRun(openRun, bFold);
            }
            else
            {
                const size_t nClose = runAfter.empty() ? 0 : QLength(kIso2022JpAscii);
                const bool bFull = nWordLength > m_bsPrefix.nSize &&
                                   nWordLength + QLength(character) + nClose + kWordEnd.size() > kMaxWordLength;
                if (bFull || (bFold && m_nColumn >= kQWordColumn && (bLiteral || bAfterEscaped)))
                    StartNextWord(bFold);
            }
            for (const char& c : character)
                WriteQ(c);
            bAfterEscaped = !bLiteral;
            openRun = runAfter;
        }
    }

    // A blank is written as "_".
    bool IsQLiteral(char c) const { return IsBlank(c) || (m_bInAddresses ? IsPhraseLiteral(c) : IsQPLiteral(c)); }

    size_t QLength(btext bytes) const
    {
        return bytes.size() + 2 * std::ranges::count_if(bytes, [this](char c) { return !IsQLiteral(c); });
    }

    void StartNextWordInRun(btext openRun, bool bFold)
    {
        for (const char& c : kIso2022JpAscii)
            WriteQ(c);
        StartNextWord(bFold);
        for (const char& c : openRun)
            WriteQ(c);
    }

    // The second byte of a double-byte character may be a literal.
    void WriteQ(const char& c)
    {
        if (IsQLiteral(c))
            return Write(IsBlank(c) ? btext("_") : btext(&c, 1));
        char szEscape[] = "=XX";
        ByteToHex(szEscape + 1, c);
        Write(szEscape);
    }

    // Each word holds whole characters, so that a reader can convert it alone: a run of ISO-2022-JP that a word cuts
    // is closed at its end, and opened again at the start of the next.
    void EncodeWordB(btext bytes, bool bFold)
    {
        btext openRun;
        // The tab of a continuation line is not counted.
        const int nWordRoom = kMaxWordLength - m_bsPrefix.nSize - static_cast<int>(kWordEnd.size());
        for (int nUsed = m_nColumn;; nUsed = m_bsPrefix.nSize)
        {
            const int nRoom = (bFold ? kBWordColumn - nUsed : nWordRoom) / 4 * 3;
            if (openRun.length() + bytes.length() <= nRoom)
                break;
            const size_t nPiece = m_characters.FittingLength(bytes, std::max(nRoom, 0), openRun);
            const btext piece = bytes.substr(0, nPiece);
            const btext cutRun = m_characters.OpenRunAfter(piece, openRun);
            WriteBase64(Concat(openRun, piece, cutRun.empty() ? "" : kIso2022JpAscii));
            StartNextWord(bFold);
            bytes.remove_prefix(nPiece);
            openRun = cutRun;
        }
        WriteBase64(Concat(openRun, bytes));
    }

    void WriteBase64(btext bytes)
    {
        bstring bsEncoded;
        Write(Base64EncodeBString(bsEncoded, bytes));
    }

    bstring& m_bsOut;
    const bstring m_bsPrefix;
    const int m_nCodepage;
    const CodepageCharacters m_characters;
    int m_nColumn;
    int m_nWordStart = 0;
    const bool m_bBase64;
    const bool m_bInAddresses;
};

// Encodes the names and comments of an address list, and leaves its addresses and punctuation readable.
class AddressListEncoder
{
public:
    AddressListEncoder(HeaderWriter& writer, btext list, int nCodepage)
        : m_writer(writer), m_characters(nCodepage), m_rest(list)
    {}

    void Encode()
    {
        for (size_t nMark; (nMark = Find(m_rest, "<,'\"(")) != btext::npos && WriteThrough(nMark);)
            ;
        // Inside an encoded word, an address would be lost to the reader.
        if (HasAddress(m_rest))
            m_writer.WriteAddress(m_rest);
        else if (m_bAfterAngle)
            m_writer.EncodeWord(m_rest, true);
        else
            m_writer.Write(m_rest);
    }

private:
    // The list is read by characters: a byte that looks like a mark may be the second half of one.
    size_t Find(btext text, btext marks) const { return m_characters.FindMark(text, marks); }
    bool HasAddress(btext text) const { return Find(text, "@") != btext::npos; }

    btext Take(size_t nCount)
    {
        const btext taken = m_rest.substr(0, nCount);
        m_rest.remove_prefix(nCount);
        return taken;
    }

    // Writes the text before the mark and what the mark begins. False when the list breaks off there.
    bool WriteThrough(size_t nMark)
    {
        if (m_rest[nMark] == '<')
            return WriteAngleAddress(nMark);
        const bool bComma = m_rest[nMark] == ',';
        if (!bComma && nMark + 1 == m_rest.size())
            return false;
        WriteUnquoted(Take(nMark), 1);
        if (bComma)
            WriteComma();
        else
            WriteQuoted();
        return true;
    }

    bool WriteAngleAddress(size_t nOpen)
    {
        m_bAfterAngle = true;
        const size_t nAfter = Find(m_rest.substr(nOpen), ">");
        if (nAfter == btext::npos)
            return false;
        const size_t nClose = nOpen + nAfter;
        const btext phrase = Take(nOpen);
        const bstring bsAddress = m_writer.AddressBytes(Take(nClose + 1 - nOpen));
        WriteUnquoted(phrase, bsAddress.nSize);
        m_writer.Write(bsAddress);
        return true;
    }

    // A bare address, internationalised ones too, stays unencoded: a reader looks for it outside encoded words.
    void WriteUnquoted(btext text, size_t nFollowing)
    {
        if (HasAddress(text))
            m_writer.WriteAddress(text);
        else
            m_writer.WritePhrase(text, nFollowing, true);
    }

    void WriteComma()
    {
        m_bAfterAngle = false;
        m_writer.Write(Take(1));
        Take(std::ranges::find_if_not(m_rest, IsWhiteSpace) - m_rest.begin());
        if (m_rest.size() > 1)
            m_writer.WriteBlankOrFold();
    }

    void WriteQuoted()
    {
        const btext opener = Take(1);
        m_writer.Write(opener);
        if (const size_t nClose = FindCloser(opener.front()); nClose != btext::npos)
        {
            // Encoded words inside quotes are not read as such.
            m_writer.WritePhrase(Take(nClose), 1, opener.front() != '"');
            m_writer.Write(Take(1));
        }
    }

    size_t FindCloser(char opener)
    {
        if (opener == '(')
        {
            // Searching again for every "(" would be quadratic.
            const size_t nClose = m_bCommentsClose ? Find(m_rest, ")") : btext::npos;
            m_bCommentsClose = nClose != btext::npos;
            return nClose;
        }
        // The apostrophes of O'Brien and D'Arcy are no pair around the address between them.
        const size_t nClose = Find(m_rest, btext(&opener, 1));
        return opener == '\'' && HasAddress(m_rest.substr(0, nClose)) ? btext::npos : nClose;
    }

    HeaderWriter& m_writer;
    const CodepageCharacters m_characters;
    btext m_rest;
    bool m_bAfterAngle = false;
    bool m_bCommentsClose = true;
};

} // namespace

bstring& EncodeHeader(btext name, wbtext value, btext charset, int nCodepage, int nEncoding, bstring& bsOut)
{
    if (!CanConvertTo(nCodepage))
        return EncodeHeader(name, value, "utf-8", CP_UTF8, nEncoding, bsOut);

    bstring bsValue = ToBytes(value, nCodepage);
    bsValue.replace("\r\n", " ");

    const int nColumn = name.length() + btext(": ").length();
    const bool bAddresses = IsAmongHeaders(name, kAddressHeaders);
    const bool bCanEncode = name.size() + charset.size() <= kMaxNameAndCharset &&
                            (nEncoding == kEncodingQuotedPrintable || nEncoding == kEncodingBase64);
    const bool bFoldList = bAddresses && bCanEncode && value.length() >= kMaxMailLineLength - nColumn;
    const bool bAscii = IsAsciiString(bsValue);
    const bool bFoldText = !bAddresses && bCanEncode && !name.empty() && !IsAmongHeaders(name, kParameters) &&
                           nColumn + bsValue.nSize > kMaxMailLineLength;
    if (!bFoldList && !bFoldText && bAscii)
        return bsValue.move_to(bsOut);
    if (!bCanEncode)
        return bsOut.clear();

    if (!bAddresses && !bAscii)
        return EncodeWords(name, bsValue, charset, nCodepage, nEncoding, bsOut);
    HeaderWriter writer(bsOut.clear(), nColumn, charset, nCodepage, nEncoding == kEncodingBase64, bAddresses);
    if (bAddresses)
        AddressListEncoder(writer, bsValue, nCodepage).Encode();
    else
        writer.WritePhrase(bsValue, 0, IsAmongHeaders(name, kUnstructuredHeaders));
    return bsOut;
}

bstring& EncodeWords(btext name, btext bytes, btext charset, int nCodepage, int nEncoding, bstring& bsOut)
{
    const int nColumn = name.length() + btext(": ").length();
    HeaderWriter(bsOut.clear(), nColumn, charset, nCodepage, nEncoding == kEncodingBase64)
        .EncodeWord(bytes, !name.empty());
    return bsOut;
}

} // namespace corvane
