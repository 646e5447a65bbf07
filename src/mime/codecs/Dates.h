// The text of the Date header.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// The minutes from local time to UTC.
int LocalBias(bool bWithDaylight);

// As in "Tue, 5 Mar 2013 09:04:07 +0100".
bstring& FormatDate(bstring& bsOut, const SYSTEMTIME& local, int nBias);
bstring& FormatCurrentDate(bstring& bsOut);

// Gives UTC; a missing time is 00:00. False, and a zero time, for a text without day, month name and year, and for a
// date or time that does not exist.
bool ParseDate(FILETIME& out, btext text);

} // namespace corvane
