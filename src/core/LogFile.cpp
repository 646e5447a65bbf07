#include "core/LogFile.h"

#include "core/Files.h"

namespace corvane
{

bstring FormatLogLine(btext text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);

    bstring bsLine;
    bsLine.reserve(int64_t{text.length()} + 20);
    const auto appendField = [&](int nValue, char after) {
        bsLine.append(static_cast<char>('0' + nValue / 10)).append(static_cast<char>('0' + nValue % 10)).append(after);
    };
    appendField(now.wHour, ':');
    appendField(now.wMinute, ':');
    appendField(now.wSecond, ' ');
    bsLine.append(text).append("\r\n");
    return bsLine;
}

bool AppendLineToLogFile(const wbstring& wbsPath, const char* pText, int nLength)
{
    return WriteAll(OpenForAppending(wbstring(wbsPath).c_str()), FormatLogLine(btext(pText, nLength)));
}

bool WriteLogLine(const wbstring& wbsPath, btext text)
{
    return AppendLineToLogFile(wbsPath, text.data(), text.length());
}

} // namespace corvane
