// Lines of a protocol log. The file is opened for each line, so it can be read, moved or deleted at any time.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// The local time, a blank, the text, CRLF.
bstring FormatLogLine(btext text);

bool AppendLineToLogFile(const wbstring& wbsPath, const char* pText, int nLength);
bool WriteLogLine(const wbstring& wbsPath, btext text);

} // namespace corvane
