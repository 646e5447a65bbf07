// The outline of MIME text: an entity's headers and body, and the parts of a multipart. Whoever must agree with the
// reader on where a part begins and ends cuts it with these. Bodies and parts are views into the text.
#pragma once

#include "mime/Headers.h"

namespace corvane
{

constexpr btext kEndOfHeaders = "\r\n\r\n";

// Unix tools write lines that end in LF alone. A text without a single CRLF is read as if each LF were one, and this
// gives that form; a text that holds CRLF is read as it stands, and gets nothing.
std::optional<bstring> CrlfFormOf(const bstring& bsText);

// The text before the first blank line, or all of it.
bstring HeaderSectionOf(const bstring& bsEntity);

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
