#include "automation/Registrar.h"

#include "automation/Module.h"
#include "core/Handle.h"

namespace corvane
{

namespace
{

struct ScriptValue
{
    wbstring wbsName;
    wbstring wbsText;
};

struct ScriptKey
{
    wbstring wbsPath;
    bool bAfresh;
    std::vector<ScriptValue> values;
};

std::vector<ScriptKey> ParseScript(const wbstring& wbsScript)
{
    wbstring::Vector lines;
    wbsScript.split(lines, L'\n', true);

    std::vector<ScriptKey> keys;
    for (wbstring& wbsLine : lines)
    {
        const bool bAfresh = wbsLine.trim_whitespace().equals_at(0, L"!");
        wbstring wbsKey(wbsLine.slice(bAfresh).view());
        if (wbsKey.is_enclosed_by(L"[]"))
            keys.push_back({wbsKey.strip_pairs(L"[]"), bAfresh, {}});
        else if (const int nEquals = wbsLine.find(L" = "); nEquals > 0 && !keys.empty())
        {
            ScriptValue& value = keys.back().values.emplace_back();
            value.wbsName.assign(wbsLine.slice(0, nEquals)).replace(L"@", L"");
            value.wbsText.assign(wbsLine.slice(nEquals + 3)).replace(L"%MODULE%", Module::Path());
        }
    }
    return keys;
}

LSTATUS RemoveKey(ScriptKey& key)
{
    const LSTATUS nError = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.wbsPath.c_str());
    return nError == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : nError;
}

LSTATUS WriteKey(ScriptKey& key)
{
    RegistryKey hKey;
    LSTATUS nError = key.bAfresh ? RemoveKey(key) : ERROR_SUCCESS;
    if (!nError)
    {
        nError = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.wbsPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 hKey.put(), nullptr);
    }
    for (auto value = key.values.begin(); !nError && value != key.values.end(); ++value)
    {
        nError = RegSetKeyValueW(hKey.get(), nullptr, value->wbsName.c_str(), REG_SZ, value->wbsText.c_str(),
                                 (value->wbsText.nSize + 1) * sizeof(wchar_t));
    }
    return nError;
}

HRESULT RunScript(int nScriptId, LSTATUS (*apply)(ScriptKey&))
{
    const HMODULE hModule = Module::Instance();
    const HRSRC hScript = FindResourceW(hModule, MAKEINTRESOURCEW(nScriptId), L"REGISTRY");
    if (!hScript)
        return HRESULT_FROM_WIN32(GetLastError());
    const btext script(static_cast<const char*>(LockResource(LoadResource(hModule, hScript))),
                       SizeofResource(hModule, hScript));

    for (ScriptKey& key : ParseScript(ToWide(script, CP_UTF8)))
    {
        if (const LSTATUS nError = apply(key))
            return HRESULT_FROM_WIN32(nError);
    }
    return S_OK;
}

} // namespace

HRESULT RegisterFromScript(int nScriptId)
{
    return RunScript(nScriptId, WriteKey);
}

HRESULT UnregisterFromScript(int nScriptId)
{
    return RunScript(nScriptId, RemoveKey);
}

} // namespace corvane
