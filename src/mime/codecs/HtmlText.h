// HTML to plain text, for the alternative body of a message, and plain text to HTML.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// The bits of AltBodyOptions that steer the conversion.
enum HtmlToPlainOption
{
    kWriteLinkTargets = 4,
    kWriteImageTexts = 8,
    kWriteLightHtml = 16, // line breaks, links and character references stay HTML
};

// The suffix is added to the attributes of each link in light HTML.
wbstring& ConvertHtmlToPlain(wbstring& wbsOut, wbtext html, int nOptions, wbtext linkSuffix);
wbstring& PlainToHtml(wbstring& wbsOut, wbtext text, wbtext title, bool bInnerBodyOnly);

// Appends text that can end no element, nor with bInAttribute a quoted attribute value of either quote.
wbstring& AppendHtmlEscaped(wbstring& wbsOut, wbtext text, bool bInAttribute = false);

} // namespace corvane
