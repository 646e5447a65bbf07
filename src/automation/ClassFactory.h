// The factory of one class. Factories are constants of the class table: they live as long as the module, so there is
// nothing to create, cache or count.
#pragma once

#include "automation/Object.h"

namespace corvane
{

class ClassFactory final : public IClassFactory
{
public:
    using Creator = ComPtr<IUnknown> (*)(IUnknown* pOuter);

    explicit ClassFactory(Creator create) : m_create(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID iid, void** ppObject) override;
    STDMETHODIMP LockServer(BOOL bLock) override;

private:
    Creator m_create;
};

} // namespace corvane
