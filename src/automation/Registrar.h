// Runs a registration script: a "REGISTRY" resource of the module that lists keys and values under HKEY_CLASSES_ROOT.
//
//     [Key\Path]      makes the key
//     ![Key\Path]     makes the key afresh, without what it held
//     Name = Text     sets a value of the key above; "@" is its default value, %MODULE% the path of this module
//
// Lines of any other form are comments. Unregistering removes the keys that the script names, and no parent of theirs.
#pragma once

#include <windows.h>

namespace corvane
{

HRESULT RegisterFromScript(int nScriptId);
HRESULT UnregisterFromScript(int nScriptId);

} // namespace corvane
