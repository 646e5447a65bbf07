#include "core/Files.h"

#include "core/Chars.h"
#include "core/DebugTrace.h"

#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace corvane
{

namespace
{

using FindHandle = Handle<HANDLE, FindClose>;
using SafeArrayHandle = Handle<SAFEARRAY*, SafeArrayDestroy>;

constexpr DWORD kLockedBytes = 32767;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

KernelHandle Open(const wchar_t* pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition)
{
    return KernelHandle(
        CreateFileW(pszPath, dwAccess, dwShare, nullptr, dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

KernelHandle OpenForReading(wbstring wbsPath)
{
    return Open(wbsPath.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING);
}

KernelHandle OpenForWriting(wbstring wbsPath)
{
    return Open(wbsPath.c_str(), GENERIC_WRITE, kShareAll, CREATE_ALWAYS);
}

// Nothing for a file that did not open or is too long for a string.
std::optional<int> LengthOf(const KernelHandle& hFile)
{
    LARGE_INTEGER length;
    if (!hFile || !GetFileSizeEx(hFile.get(), &length) || length.QuadPart > kMaxStringLength)
        return std::nullopt;
    return static_cast<int>(length.QuadPart);
}

bool ReadAll(const KernelHandle& hFile, void* pOut, int nLength)
{
    DWORD dwRead = 0;
    return nLength == 0 || (ReadFile(hFile.get(), pOut, nLength, &dwRead, nullptr) && std::cmp_equal(dwRead, nLength));
}

bool AppendContent(const KernelHandle& hFile, bstring& bsOut)
{
    const auto length = LengthOf(hFile);
    if (!length)
        return false;
    bsOut.reserve(int64_t{bsOut.nSize} + *length);
    if (!ReadAll(hFile, bsOut.pData + bsOut.nSize, *length))
        return false;
    bsOut.nSize += *length;
    return true;
}

wbstring WithoutTrailingBackslashes(const wbstring& wbsPath)
{
    return wbstring(wbsPath.view().substr(0, wbsPath.view().find_last_not_of('\\') + 1));
}

// Of the entry itself, not of what a link points to. Nothing when there is no such entry.
std::optional<DWORD> EntryAttributes(const wbstring& wbsPath)
{
    WIN32_FIND_DATAW entry;
    if (!FindHandle(FindFirstFileW(WithoutTrailingBackslashes(wbsPath).c_str(), &entry)))
        return std::nullopt;
    return entry.dwFileAttributes;
}

// Where an entry finally leads, with a trailing backslash for a directory; empty when that cannot be told. A Windows
// link is named itself; Wine follows a Unix one whatever it is asked, and names its target.
wbstring FinalPath(const wbstring& wbsPath)
{
    const KernelHandle hEntry(CreateFileW(wbstring(wbsPath).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!hEntry || !GetFileInformationByHandle(hEntry.get(), &info))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (DWORD dwLength = 0; (dwLength = GetFinalPathNameByHandleW(hEntry.get(), path.data(), path.size(), 0)) != 0;)
    {
        if (dwLength < path.size())
        {
            const wbtext reached(path.data(), dwLength);
            const bool bDirectory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY && !reached.ends_with('\\');
            return ConcatW(reached, bDirectory ? L"\\" : L"");
        }
        path.resize(dwLength); // too short: the length asked for counts the terminating zero
    }
    return {};
}

// The tree being deleted: the final path of its root, which every entry must lie inside before it goes, and whether
// an entry was left because it leads elsewhere.
struct Tree
{
    wbstring wbsInside;
    bool bLeftOutside = false;

    // Both paths come from the file system in the case that it keeps, and a Unix one tells "dir" from "DIR".
    bool Holds(wbtext finalPath) const
    {
        return !wbsInside.empty() && finalPath.size() > wbsInside.view().size() &&
               finalPath.starts_with(wbsInside.view());
    }
};

bool DeleteEntries(const wbstring& wbsDirectory, Tree& tree);

// The entry alone: a file, a link or an empty directory.
bool RemoveEntry(wbstring wbsPath, DWORD dwAttributes)
{
    return dwAttributes & FILE_ATTRIBUTE_DIRECTORY ? RemoveDirectoryW(wbsPath.c_str()) : DeleteFileW(wbsPath.c_str());
}

bool DeleteEntry(const wbstring& wbsPath, DWORD dwAttributes, Tree& tree)
{
    if (!tree.Holds(FinalPath(wbsPath)))
    {
        tree.bLeftOutside = true;
        return true;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY) || dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveEntry(wbsPath, dwAttributes);
    // A directory that keeps what leads outside stays too, and says so through the tree.
    const bool bLeftBefore = std::exchange(tree.bLeftOutside, false);
    const bool bDeleted = DeleteEntries(wbsPath, tree) && (tree.bLeftOutside || RemoveEntry(wbsPath, dwAttributes));
    tree.bLeftOutside |= bLeftBefore;
    return bDeleted;
}

bool DeleteEntries(const wbstring& wbsDirectory, Tree& tree)
{
    WIN32_FIND_DATAW entry;
    const FindHandle hSearch(FindFirstFileW(JoinPath(wbsDirectory, L"*").c_str(), &entry));
    for (bool bMore = bool(hSearch); bMore; bMore = FindNextFileW(hSearch.get(), &entry))
    {
        const wbtext name(entry.cFileName);
        if (name != L"." && name != L".." && !DeleteEntry(JoinPath(wbsDirectory, name), entry.dwFileAttributes, tree))
            return false;
    }
    return true;
}

int CompareFileNames(wbtext first, wbtext second)
{
    // An empty text may have no buffer to pass.
    if (first.empty() || second.empty())
        return first.empty() && second.empty() ? CSTR_EQUAL : first.empty() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    return CompareStringOrdinal(first.data(), first.length(), second.data(), second.length(), TRUE);
}

// Besides the separators of a path and of a stream, what Windows keeps for patterns and for the console.
bool IsForbiddenInFileName(wchar_t c)
{
    return c < L' ' || wbtext(L"\\/:*?\"<>|").find(c) != wbtext::npos;
}

// Windows finds a device behind any extension and any trailing blanks: "nul .txt" is NUL.
bool IsDeviceName(wbtext name)
{
    wbstring wbsStem = wbstring::borrow(name.substr(0, name.find('.')));
    wbsStem.trim();
    if (wbsStem.nSize == 4 && (wbsStem.equals_at(0, L"com") || wbsStem.equals_at(0, L"lpt")))
        return wbtext(L"0123456789\u00b9\u00b2\u00b3").find(wbsStem[3]) != wbtext::npos;
    return std::ranges::any_of(std::initializer_list<wbtext>{L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"},
                               [&](wbtext device) { return wbsStem.equals_nocase(device); });
}

} // namespace

bool AppendFileToBString(const wbstring& wbsPath, bstring& bsOut)
{
    Trace("AppendFileToBString started");
    const KernelHandle hFile = OpenForReading(wbsPath);
    Trace("WinAPI GetLastError = ", GetLastError());
    Trace("Filename was: [", wbsPath, "]");

    const bool bRead = AppendContent(hFile, bsOut);
    Trace(bRead ? "AppendFileToBString succeeded" : "AppendFileToBString failed");
    return bRead;
}

bool ReadFileToSafeArray(VARIANT& out, const wbstring& wbsPath)
{
    VariantInit(&out);
    const KernelHandle hFile = OpenForReading(wbsPath);
    const auto length = LengthOf(hFile);
    SafeArrayHandle pArray(length ? SafeArrayCreateVector(VT_UI1, 0, *length) : nullptr);
    if (!pArray || !ReadAll(hFile, pArray->pvData, *length))
        return false;
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = pArray.release();
    return true;
}

bool WriteBStringToFile(const wbstring& wbsPath, btext data)
{
    return WriteAll(OpenForWriting(wbsPath), data);
}

bool WriteTextToFile(const wbstring& wbsPath, wbtext text, int nCodepage, bool bOverwrite)
{
    const bstring bsData = ToBytes(text, nCodepage);
    if (bsData.empty() && !text.empty())
        return false; // a code page that this system lacks: keep the file rather than empty it
    return WriteAll(bOverwrite ? OpenForWriting(wbsPath) : OpenForAppending(wbstring(wbsPath).c_str()), bsData);
}

bool TruncateFile(const wbstring& wbsPath)
{
    return bool(OpenForWriting(wbsPath));
}

KernelHandle OpenForAppending(const wchar_t* pszPath)
{
    return Open(pszPath, FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS);
}

KernelHandle OpenUnlinkedForAppending(const wchar_t* pszFullPath)
{
    KernelHandle hFile(CreateFileW(pszFullPath, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!hFile || !GetFileInformationByHandle(hFile.get(), &info) || info.nNumberOfLinks != 1 ||
        info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return {};
    // Wine follows a link whatever it is asked, but names the file that it reached.
    wchar_t szReached[MAX_PATH + 8];
    const DWORD dwLength = GetFinalPathNameByHandleW(hFile.get(), szReached, std::size(szReached), 0);
    const bool bNamed = dwLength < std::size(szReached) &&
                        wbstring::borrow(wbtext(szReached, dwLength)).equals_nocase(ConcatW(L"\\\\?\\", pszFullPath));
    return bNamed ? std::move(hFile) : KernelHandle();
}

bool WriteAll(const KernelHandle& hFile, btext data)
{
    DWORD dwWritten = 0;
    return hFile && (data.empty() || (WriteFile(hFile.get(), data.data(), data.length(), &dwWritten, nullptr) &&
                                      dwWritten == data.size()));
}

KernelHandle OpenAndLockFile(const wbstring& wbsPath)
{
    Trace("Will open and lock file:");
    Trace(wbsPath);
    KernelHandle hFile = Open(wbstring(wbsPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    if (!hFile)
        Trace("hFile == NULL");
    else if (LockFile(hFile.get(), 0, 0, kLockedBytes, 0))
        Trace("File opened and locked");
    else
    {
        Trace("File could not be locked");
        hFile.reset();
    }
    return hFile;
}

bool UnlockAndCloseFile(KernelHandle hFile)
{
    UnlockFile(hFile.get(), 0, 0, kLockedBytes, 0);
    return CloseHandle(hFile.release());
}

PathType GetPathType(const wbstring& wbsPath)
{
    const auto attributes = EntryAttributes(wbsPath);
    if (!attributes)
        return kPathMissing;
    return *attributes & FILE_ATTRIBUTE_DIRECTORY ? kPathDirectory : kPathFile;
}

bool IsAbsolutePath(wbtext path)
{
    return path.starts_with('\\') || (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':');
}

wbstring JoinPath(wbtext directory, wbtext name)
{
    return ConcatW(directory, directory.empty() || directory.ends_with('\\') ? L"" : L"\\", name);
}

bool DeleteDirectoryTree(const wbstring& wbsDirectory, bool bRemoveSelf, bool bMustExist)
{
    // An empty name would otherwise mean the current directory or the root of its drive.
    if (wbsDirectory.empty())
        return false;
    const auto attributes = EntryAttributes(wbsDirectory);
    if (bMustExist && !(attributes && *attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // What a link points to is no part of the tree, even when the link is its root.
    if (attributes && *attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return bRemoveSelf && RemoveEntry(WithoutTrailingBackslashes(wbsDirectory), *attributes);
    // Entries that lead outside are left, and the rest is still cleared.
    Tree tree{FinalPath(wbsDirectory)};
    return DeleteEntries(wbsDirectory, tree) && !tree.bLeftOutside &&
           (!bRemoveSelf || RemoveDirectoryW(wbstring(wbsDirectory).c_str()));
}

bool IsPlainFileName(wbtext name)
{
    // Windows drops trailing dots and blanks, so a name made of nothing else is a directory.
    return name.find_first_not_of(L". ") != name.npos && std::ranges::none_of(name, IsForbiddenInFileName) &&
           !IsDeviceName(name);
}

wbstring PlainFileName(wbtext name)
{
    wbstring wbsName = IsDeviceName(name) ? ConcatW(L'_', name) : wbstring(name);
    for (int i = 0; i < wbsName.nSize; ++i)
    {
        if (IsForbiddenInFileName(wbsName[i]))
            wbsName.pData[i] = L'_';
    }
    return wbsName;
}

bool IsSameFileName(wbtext first, wbtext second)
{
    // Case folds one code unit at a time, so the lengths agree.
    return first.size() == second.size() && CompareFileNames(first, second) == CSTR_EQUAL;
}

bool FileNameOrder::operator()(wbtext first, wbtext second) const
{
    // Windows drops trailing dots and blanks: "a.png." and "a.png " are the file "a.png".
    const auto stored = [](wbtext name) { return name.substr(0, name.find_last_not_of(L". ") + 1); };
    return CompareFileNames(stored(first), stored(second)) == CSTR_LESS_THAN;
}

wbstring& CreateGuidString(wbstring& wbsOut)
{
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        throw std::bad_alloc();
    const BYTE* b = guid.Data4;
    wchar_t szText[36];
    std::swprintf(szText, std::size(szText), L"%08lx-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x", guid.Data1,
                  guid.Data2, guid.Data3, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    return wbsOut.assign(szText);
}

} // namespace corvane
