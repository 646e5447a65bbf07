// Inside this folder a failure is an exception. `Reported` turns it into a false result and a last error, as CryptoAPI
// gives them.
#pragma once

#include <windows.h>

namespace corvane::cms
{

struct Failure
{
    DWORD dwError;
};

inline void Require(bool bCondition, HRESULT nError)
{
    if (!bCondition)
        throw Failure{static_cast<DWORD>(nError)};
}

// For the result of a platform call.
inline void Check(bool bSucceeded)
{
    if (!bSucceeded)
        throw Failure{GetLastError()};
}

template <class Action>
bool Reported(Action&& action)
{
    DWORD dwError;
    try
    {
        return action(), true;
    }
    catch (const Failure& failure)
    {
        dwError = failure.dwError;
    }
    SetLastError(dwError);
    return false;
}

} // namespace corvane::cms
