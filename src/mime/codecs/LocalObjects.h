// The local files that an HTML body refers to, and file names in URLs.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Appends the HTML with each reference to an existing local file turned into a "cid:" link. A file that `paths` lacks
// is added to it, and its new Content-ID to `contentIds`. The base directory ends in a backslash.
wbstring& EmbedLocalObjects(wbstring& wbsOut, wbstring::Vector& contentIds, wbstring::Vector& paths, wbtext html,
                            wbtext baseDirectory, int nCodepage);

// Ten random digits, "-" and the number.
wbstring& MakeContentId(wbstring& wbsOut, int nNumber);
// A relative name is looked for along the system's search path.
bool FileExists(wbtext path);

// The escaped bytes are read in the code page.
wbstring& PercentDecodeToUnicode(wbstring& wbsOut, wbtext text, int nCodepage);
// Escapes all but ASCII letters, digits, ".", "-" and "_".
wbstring& UrlEncodeUtf8(wbstring& wbsOut, wbtext text);

} // namespace corvane
