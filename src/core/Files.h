// Whole files, paths and file names. Failure is a false result; no file stays open after a call unless its handle is
// the result.
#pragma once

#include "core/Handle.h"
#include "core/bstring.h"

#include <oaidl.h>

namespace corvane
{

enum PathType
{
    kPathMissing = 0,
    kPathFile = 1,
    kPathDirectory = 2,
};

bool AppendFileToBString(const wbstring& wbsPath, bstring& bsOut);
// `out` is overwritten, not cleared: with a byte array, or with VT_EMPTY on failure.
bool ReadFileToSafeArray(VARIANT& out, const wbstring& wbsPath);
bool WriteBStringToFile(const wbstring& wbsPath, btext data);
bool WriteTextToFile(const wbstring& wbsPath, wbtext text, int nCodepage, bool bOverwrite);
bool TruncateFile(const wbstring& wbsPath);

// Each write lands whole at the end, also when several threads or processes append to the same file.
KernelHandle OpenForAppending(const wchar_t* pszPath);
// Only a file that exists and is nothing but itself: no link, no second name, and the very file that the full path
// names, whatever the platform did with a link on the way.
KernelHandle OpenUnlinkedForAppending(const wchar_t* pszFullPath);
// False also for a file that did not open.
bool WriteAll(const KernelHandle& hFile, btext data);

KernelHandle OpenAndLockFile(const wbstring& wbsPath);
bool UnlockAndCloseFile(KernelHandle hFile);

PathType GetPathType(const wbstring& wbsPath);
bool IsAbsolutePath(wbtext path);
// Puts a backslash between the two unless the directory is empty or ends in one.
wbstring JoinPath(wbtext directory, wbtext name);
// Links are removed, never followed. A root that is a link is removed only with bRemoveSelf, and is all that goes.
// An entry that leads outside the root, as a Unix link under Wine does, is left, and the result is false.
bool DeleteDirectoryTree(const wbstring& wbsDirectory, bool bRemoveSelf, bool bMustExist);

// Whether a name chosen by a stranger makes an ordinary file directly inside a directory: no path, no alternate
// stream, no device.
bool IsPlainFileName(wbtext name);
// The name with "_" for each character that a file name may not hold, and before a device's name. A name of dots and
// blanks alone stays what it is, and no plain name.
wbstring PlainFileName(wbtext name);

// Whether two names are one file's, as Windows compares them: ignoring case.
bool IsSameFileName(wbtext first, wbtext second);
// Orders names by the file that each one opens, ignoring case, for a set of the names in one folder.
struct FileNameOrder
{
    bool operator()(wbtext first, wbtext second) const;
};

// 35 characters in the groups 8-4-4-16.
wbstring& CreateGuidString(wbstring& wbsOut);

} // namespace corvane
