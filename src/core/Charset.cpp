/*
 * Resolves a charset name through the registry, by way of aliases, and falls back on a built-in
 * table. The reading function keeps its answers in the current OperationScope, so repeated names
 * are not looked up again; without a scope it asks afresh. The writing function tries a short
 * table of its own first and leaves other names to the reading one.
 */
#include "core/Charset.h"

#include "core/DebugTrace.h"
#include "core/Handle.h"
#include "core/OperationScope.h"

#include <set>

namespace corvane
{

namespace
{

constexpr char kDatabaseKey[] = "MIME\\Database\\Charset\\";
// sizeof counts the closing NUL, so the path of the longest name, 22 + 237 characters and a NUL,
// takes exactly MAX_PATH, 260.
constexpr int kMaxNameLength = MAX_PATH - sizeof kDatabaseKey;

struct KnownCharset
{
    const char* pszName;
    int nCodepage;
    const char* pszTraceLine;
};

// Older systems do not list these.
constexpr KnownCharset kKnownCharsets[] = {
    {"ISO-8859-13", 28603, "ISO-8859-13 codepage is 28603"},
    {"ISO-8859-15", 28605, "ISO-8859-15 codepage is 28605"},
    {"TIS-620", 874, "TIS-620/iso-8859-11 codepage is 874"},
    {"iso-8859-11", 874, "TIS-620/iso-8859-11 codepage is 874"},
    {"koi8-u", 21866, "koi8-ru/koi8-u codepage is 21866"},
    {"koi8-ru", 21866, "koi8-ru/koi8-u codepage is 21866"},
    {"GB18030", 54936, "GB18030 codepage is 54936"},
};

struct NarrowCharset
{
    const char* pszName;
    int nCodepage;
};

constexpr NarrowCharset kNarrowCharsets[] = {
    {"us-ascii", 20127},
    {"ascii", 20127},
    {"iso-8859-1", 28591},
    {"latin1", 28591},
};

int FindKnownCharset(const bstring& bsCharset)
{
    for (const KnownCharset& known : kKnownCharsets)
    {
        if (bsCharset.equals_nocase(known.pszName))
        {
            Trace(known.pszTraceLine);
            return known.nCodepage;
        }
    }
    return kNoCodepage;
}

RegistryKey OpenCharsetKey(const bstring& bsName)
{
    bstring bsPath = Concat(kDatabaseKey, bsName);
    RegistryKey hKey;
    if (const LSTATUS nError = RegOpenKeyExA(HKEY_CLASSES_ROOT, bsPath.c_str(), 0, KEY_QUERY_VALUE, hKey.put()))
    {
        Trace("RegOpenKeyEx failed to locate charset info at HKEY_CLASSES_ROOT\\", bsPath,
              " and returned error code=", nError);
    }
    return hKey;
}

bool ReadValue(const RegistryKey& hKey, const char* pszName, void* pOut, DWORD dwSize)
{
    return RegQueryValueExA(hKey.get(), pszName, nullptr, nullptr, static_cast<BYTE*>(pOut), &dwSize) == ERROR_SUCCESS;
}

int LookUp(const bstring& bsCharset)
{
    std::set<bstring> visited;
    // An alias may lead back to an earlier name; the failed insert then ends the loop. An alias
    // too long for a path ends it too.
    for (bstring bsName = bsCharset; bsName.nSize <= kMaxNameLength && visited.insert(bsName).second;)
    {
        const RegistryKey hKey = OpenCharsetKey(bsName);
        // The table is searched for the name first asked for, even when the missing key is an
        // alias's. A key that exists but yields neither value gives kNoCodepage without a look at
        // the table.
        if (!hKey)
            return FindKnownCharset(bsCharset);

        int nCodepage = 0;
        if (ReadValue(hKey, "InternetEncoding", &nCodepage, sizeof nCodepage))
            return nCodepage;

        char szAlias[256] = {};
        // One byte is held back so that szAlias ends in NUL whatever the registry returns.
        if (!ReadValue(hKey, "AliasForCharset", szAlias, sizeof szAlias - 1))
            break;
        bsName.assign(szAlias);
    }
    return kNoCodepage;
}

} // namespace

int GetCodepageFromCharset(const bstring& bsCharset)
{
    if (bsCharset.empty() || bsCharset.nSize > kMaxNameLength)
        return kNoCodepage;
    // Most mail names this one, every system lists it, and asking costs as much as parsing a short message.
    if (bsCharset.equals_nocase("utf-8"))
        return CP_UTF8;

    OperationScope* pScope = OperationScope::Current();
    if (!pScope)
        return LookUp(bsCharset);

    auto known = pScope->m_mapCodepages.find(bsCharset);
    // A failed lookup is stored as well, so an unknown name costs one search per scope.
    if (known == pScope->m_mapCodepages.end())
        known = pScope->m_mapCodepages.emplace(bstring(bsCharset.view()), LookUp(bsCharset)).first;
    return known->second;
}

int GetCodepageForWriting(const bstring& bsCharset)
{
    for (const NarrowCharset& narrow : kNarrowCharsets)
    {
        if (bsCharset.equals_nocase(narrow.pszName))
            return narrow.nCodepage;
    }
    return GetCodepageFromCharset(bsCharset);
}

} // namespace corvane
