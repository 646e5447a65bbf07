// The COM face that the three clients share. Their interfaces have no common base, only members of the same names, so
// these are templates over the interface.
#pragma once

#include "automation/ConnectionPoint.h"
#include "client/MailClient.h"
#include "core/DebugTrace.h"
#include "core/OperationScope.h"

#include <exception>

namespace corvane
{

// `Source` is an EventSource and `Mailer` the protocol's engine.
template <class Source, class Mailer>
class ClientObject : public Source, protected Mailer, protected MailClient
{
public:
    STDMETHODIMP get_ServerName(BSTR* pVal) override { return Return(pVal, ServerName); }
    STDMETHODIMP put_ServerName(BSTR newVal) override { return Store(ServerName, newVal); }
    STDMETHODIMP get_PortNumber(LONG* pVal) override { return Return(pVal, PortNumber); }
    STDMETHODIMP put_PortNumber(LONG newVal) override { return Store(PortNumber, newVal); }
    STDMETHODIMP get_Timeout(LONG* pVal) override { return Return(pVal, Socket().m_tvTimeout.tv_sec); }
    STDMETHODIMP put_Timeout(LONG newVal) override { return Store(Socket().m_tvTimeout.tv_sec, newVal); }
    STDMETHODIMP get_SSL(ISSL** pVal) override { return Return(pVal, m_pSSL); }
    STDMETHODIMP putref_SSL(ISSL* newVal) override { return AttachSSL(newVal); }

    STDMETHODIMP get_AuthMethod(LONG* pVal) override { return Return(pVal, AuthMethod); }
    STDMETHODIMP put_AuthMethod(LONG newVal) override { return newVal < 0 ? S_OK : Store(AuthMethod, newVal); }
    STDMETHODIMP get_UserName(BSTR* pVal) override { return Return(pVal, UserName); }
    STDMETHODIMP put_UserName(BSTR newVal) override { return Store(UserName, newVal); }
    STDMETHODIMP get_Password(BSTR* pVal) override { return Return(pVal, Password); }
    STDMETHODIMP put_Password(BSTR newVal) override { return Store(Password, newVal); }
    STDMETHODIMP get_UserDomain(BSTR* pVal) override { return Return(pVal, UserDomain); }
    STDMETHODIMP put_UserDomain(BSTR newVal) override { return Store(UserDomain, newVal); }
    STDMETHODIMP get_TargetName(BSTR* pVal) override { return Return(pVal, TargetName); }
    STDMETHODIMP put_TargetName(BSTR newVal) override { return Store(TargetName, newVal); }

    STDMETHODIMP get_Connected(VARIANT_BOOL* pVal) override { return Return(pVal, Connected); }
    STDMETHODIMP get_Busy(VARIANT_BOOL* pVal) override { return Return(pVal, Busy); }
    STDMETHODIMP get_IsError(VARIANT_BOOL* pVal) override { return Return(pVal, IsError); }
    STDMETHODIMP get_ErrCode(LONG* pVal) override { return Return(pVal, ErrCode); }
    STDMETHODIMP get_ErrDesc(BSTR* pVal) override { return Return(pVal, ErrDesc); }
    STDMETHODIMP get_ClientRequest(BSTR* pVal) override { return Return(pVal, Request()); }
    STDMETHODIMP get_ServerResponse(BSTR* pVal) override { return Return(pVal, Reply()); }

    STDMETHODIMP get_EnableLogging(VARIANT_BOOL* pVal) override { return Return(pVal, EnableLogging); }
    STDMETHODIMP put_EnableLogging(VARIANT_BOOL newVal) override { return Store(EnableLogging, newVal); }
    STDMETHODIMP get_LogFilePath(BSTR* pVal) override { return Return(pVal, LogFilePath); }
    STDMETHODIMP put_LogFilePath(BSTR newVal) override { return Store(LogFilePath, newVal); }
    STDMETHODIMP get_EnableEvents(VARIANT_BOOL* pVal) override { return Return(pVal, EnableEvents); }

    STDMETHODIMP put_EnableEvents(VARIANT_BOOL newVal) override
    {
        return Guarded([&] { SwitchEvents(newVal != VARIANT_FALSE); });
    }

    STDMETHODIMP ClearLog(VARIANT_BOOL* pResult) override
    {
        return Return(pResult, [&] { return TruncateLog(); });
    }

    STDMETHODIMP Disconnect(VARIANT_BOOL* pResult) override
    {
        return Exclusively(pResult, [&] { return DisconnectFromServer(); });
    }

    STDMETHODIMP Abort(VARIANT_BOOL* pResult) override
    {
        return Return(pResult, [&] {
            if (Busy)
                Socket().m_bKeepGoing = false;
            return Busy;
        });
    }

protected:
    explicit ClientObject(const Protocol& protocol) : MailClient(*this, protocol) {}

    void FinalRelease()
    {
        Busy = true;
        if (Connected)
            Guarded([&] { DisconnectFromServer(); });
        DropConnection();
    }

    // `Return` for a method that talks to the server. Sinks and pumped messages can call back in the middle of one;
    // such a call gets `whenBusy` and changes nothing. A call that runs out of memory gets it too, and fails.
    template <class Out, class Work, class Result = std::invoke_result_t<Work>>
    HRESULT Exclusively(Out* pOut, Work work, Result whenBusy = {})
    {
        return Return(pOut, [&]() -> Result {
            if (Busy)
                return std::move(whenBusy);
            const BusyGuard guard(*this);
            try
            {
                return work();
            }
            catch (const std::bad_alloc&)
            {}
            catch (const std::length_error&)
            {}
            FailOutOfMemory();
            return std::move(whenBusy);
        });
    }

    // Fires an event that ends in Proceed, if events are on. False when a sink has cleared the flag.
    template <class Fire, class... Arguments>
    bool SinksProceed(Fire fire, const Arguments&... arguments)
    {
        VARIANT_BOOL varbProceed = VARIANT_TRUE;
        if (EnableEvents)
            (this->m_proxy.*fire)(arguments..., &varbProceed);
        return varbProceed != VARIANT_FALSE;
    }

private:
    class BusyGuard
    {
    public:
        explicit BusyGuard(ClientObject& client) : m_pClient(&client) { client.Busy = true; }
        BusyGuard(const BusyGuard&) = delete;

        ~BusyGuard()
        {
            // An exchange that was cut short would leave its reply for the next command to find.
            if (std::uncaught_exceptions() > m_nExceptionsBefore)
            {
                m_pClient->DropConnection();
                m_pClient->IsError = true;
            }
            // An abort that came too late for this call is not meant for the next.
            m_pClient->Socket().m_bKeepGoing = true;
            m_pClient->Busy = false;
        }

    private:
        ComPtr<ClientObject> m_pClient; // a sink may drop the caller's last reference
        int m_nExceptionsBefore = std::uncaught_exceptions();
        OperationScope m_scope;
    };
};

// What POP3 and IMAP4 share beyond that.
template <class Source, class Mailer>
class MailboxClientObject : public ClientObject<Source, Mailer>
{
public:
    STDMETHODIMP Connect(BSTR serverName, LONG nPort, BSTR userName, BSTR password, BSTR userDomain, BSTR targetName,
                         VARIANT_BOOL* pResult) override
    {
        if (this->Busy)
            Trace(this->ProtocolName(), ".Connect busy");
        return this->Exclusively(pResult, [&] {
            TakeIfGiven(this->ServerName, serverName);
            TakeIfGiven(this->UserName, userName);
            TakeIfGiven(this->Password, password);
            TakeIfGiven(this->UserDomain, userDomain);
            TakeIfGiven(this->TargetName, targetName);
            if (nPort > 0)
                this->PortNumber = nPort;
            this->ErrCode = 0;
            return ConnectInternal();
        });
    }

    STDMETHODIMP GetLastReceivedDataChunk(BSTR* pResult) override
    {
        return Return(pResult, bstring::borrow(this->LastChunk()));
    }

    // Older scripts set these; they have no effect.
    STDMETHODIMP get_Codepage(LONG* pVal) override { return Return(pVal, 0); }
    STDMETHODIMP put_Codepage(LONG) override { return S_OK; }
    STDMETHODIMP get_CodepageMode(LONG* pVal) override { return Return(pVal, 0); }
    STDMETHODIMP put_CodepageMode(LONG) override { return S_OK; }

protected:
    using ClientObject<Source, Mailer>::ClientObject;

    virtual bool ConnectInternal() = 0;

private:
    static void TakeIfGiven(bstring& bsSetting, BSTR argument)
    {
        if (!BstrText(argument).empty())
            bsSetting = BytesOf(argument);
    }
};

} // namespace corvane
