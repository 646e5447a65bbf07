// The owners of SSPI's handles, which are pairs of words and so do not fit the handle template.
#pragma once

#include "compat/Platform.h"

#include <optional>

namespace corvane
{

template <auto Close>
class SspiHandle
{
public:
    SspiHandle() = default;
    SspiHandle(const SspiHandle&) = delete;
    ~SspiHandle() { reset(); }

    SspiHandle& operator=(SspiHandle&& other) noexcept
    {
        reset(std::exchange(other.m_value, std::nullopt));
        return *this;
    }

    explicit operator bool() const { return m_value.has_value(); }
    // Null when there is none.
    SecHandle* get() { return m_value ? &*m_value : nullptr; }

    void reset(std::optional<SecHandle> value = std::nullopt)
    {
        if (m_value)
            Close(get());
        m_value = value;
    }

private:
    std::optional<SecHandle> m_value;
};

using SspiCredentials = SspiHandle<FreeCredentialsHandle>;
using SspiContext = SspiHandle<DeleteSecurityContext>;
using ContextBuffer = Handle<void*, FreeContextBuffer>;

} // namespace corvane
