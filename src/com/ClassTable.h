// The classes that the DLL serves, in the order of their registration.
#pragma once

#include "automation/ClassFactory.h"

#include <span>

namespace corvane
{

struct ClassEntry
{
    const CLSID& clsid;
    int nScriptId;
    ClassFactory factory;
};

std::span<ClassEntry> ClassTable();

} // namespace corvane
