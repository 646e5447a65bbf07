// The outline of MIME text: an entity's headers and body, and the parts of a multipart. Whoever must agree with the
// reader on where a part begins and ends cuts it with these. Bodies and parts are views into the text.
#pragma once

#include "mime/Headers.h"

namespace corvane
{

constexpr btext kEndOfHeaders = "\r\n\r\n";
// A multipart nested deeper is kept whole, as an attachment.
constexpr int kMaxMimeDepth = 100;

// Unix tools write lines that end in LF alone, some of them beside the CRLF lines of a part that they copied whole.
// This gives the form in which the reader reads such a text: without any CRLF, every LF becomes one; beside CRLF, an LF
// alone ends a header line, the headers or a delimiter line as CRLF does, and bodies keep their bytes. A text whose
// every LF follows a CR is read as it stands, and gets nothing.
std::optional<bstring> CrlfFormOf(const bstring& bsText);
// Every LF without a CR before it gets one, wherever it stands.
bstring WithCrlfLineEnds(btext text);

// The text before the first blank line, or all of it.
bstring HeaderSectionOf(const bstring& bsEntity);
// The entity without its header fields of that name, folded lines and all; nothing when it has none.
std::optional<bstring> WithoutHeaderField(const bstring& bsEntity, btext name);

struct MimeEntity
{
    explicit MimeEntity(const bstring& bsEntity);

    // Empty unless the entity is a multipart.
    bstring Boundary() const;

    bstring bsHeaderSection;
    bstring bsBody;
    ComPtr<CMIMEHeaders> pHeaders = CreateObject<CMIMEHeaders>(); // parsed with their parameters, not yet decoded
};

// Each part begins with the line break that ends its delimiter line, so one without headers begins with a blank line.
// A body without any delimiter is one part; an empty boundary gives none.
bstring::Vector SplitMultipart(const bstring& bsBody, const bstring& bsBoundary);

} // namespace corvane
