// The attributes of an HTML tag, and the charset that a document's meta tag names.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Cuts the text between "<" and ">" into names and values in turn. A value is "=" and its text without quotes; a name
// without one is followed by an empty item unless it is the last. So `img src=x` gives "img", "", "src", "=x".
void ParseTagAttributes(bstring::Vector& items, btext tag);
void ParseTagAttributes(wbstring::Vector& items, wbtext tag);
wbstring& GetTagAttributeValue(wbstring& wbsOut, const wbstring::Vector& items, wbtext name);

// In lower case; empty when no meta tag names one. With bRemove that tag is cut out of the HTML.
bstring& GetCharsetFromMeta(bstring& bsHtml, bool bRemove, bstring& bsOut);

} // namespace corvane
