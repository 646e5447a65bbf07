// The message that an SMTP object holds, and the members that let a script fill it in without naming it. With no
// message held, they do nothing and give empty results.
#pragma once

#include "mime/Message.h"

namespace corvane
{

// A layer over any Base that declares these methods as virtual and offers Return and Guarded.
// Calls that give a result go through Ask, calls that only set something through Tell, and both
// end at the same method of IMessage on m_pMessage, whose HRESULT comes back unchanged.
template <class Base>
class MessageForwarder : public Base
{
public:
    STDMETHODIMP get_Message(IMessage** pVal) override { return Return(pVal, m_pMessage); }

    STDMETHODIMP putref_Message(IMessage* newVal) override
    {
        // Null is allowed and lets go of the message. ObjectFrom also gives null for an object
        // that is not a CMessage, so both pointers are tested: such an object yields E_INVALIDARG
        // and the held message stays.
        ComPtr<CMessage> pMessage = ObjectFrom<CMessage>(newVal);
        if (newVal && !pMessage)
            return E_INVALIDARG;
        m_pMessage = std::move(pMessage);
        return S_OK;
    }

    STDMETHODIMP ResetMessage() override
    {
        // The new message exists before the old one is released, so if creating it throws, the old
        // one stays. This also brings a message back after putref_Message has been given null.
        return Guarded([&] { m_pMessage = CreateObject<CMessage>(); });
    }

    // In the pairs below the member pointer names the interface's method, and the call through it
    // is virtual, so it reaches the override in CMessage.
    STDMETHODIMP get_FromAddr(BSTR* pVal) override { return Ask(&IMessage::get_FromAddr, pVal); }
    STDMETHODIMP put_FromAddr(BSTR newVal) override { return Tell(&IMessage::put_FromAddr, newVal); }
    STDMETHODIMP get_ToAddr(BSTR* pVal) override { return Ask(&IMessage::get_ToAddr, pVal); }
    STDMETHODIMP put_ToAddr(BSTR newVal) override { return Tell(&IMessage::put_ToAddr, newVal); }
    STDMETHODIMP get_CCAddr(BSTR* pVal) override { return Ask(&IMessage::get_CCAddr, pVal); }
    STDMETHODIMP put_CCAddr(BSTR newVal) override { return Tell(&IMessage::put_CCAddr, newVal); }
    STDMETHODIMP get_BCCAddr(BSTR* pVal) override { return Ask(&IMessage::get_BCCAddr, pVal); }
    STDMETHODIMP put_BCCAddr(BSTR newVal) override { return Tell(&IMessage::put_BCCAddr, newVal); }
    STDMETHODIMP get_Subject(BSTR* pVal) override { return Ask(&IMessage::get_Subject, pVal); }
    STDMETHODIMP put_Subject(BSTR newVal) override { return Tell(&IMessage::put_Subject, newVal); }
    STDMETHODIMP get_BodyText(BSTR* pVal) override { return Ask(&IMessage::get_BodyText, pVal); }
    STDMETHODIMP put_BodyText(BSTR newVal) override { return Tell(&IMessage::put_BodyText, newVal); }
    STDMETHODIMP get_AltBodyText(BSTR* pVal) override { return Ask(&IMessage::get_AltBodyText, pVal); }
    STDMETHODIMP put_AltBodyText(BSTR newVal) override { return Tell(&IMessage::put_AltBodyText, newVal); }
    STDMETHODIMP get_BodyFormat(LONG* pVal) override { return Ask(&IMessage::get_BodyFormat, pVal); }
    STDMETHODIMP put_BodyFormat(LONG newVal) override { return Tell(&IMessage::put_BodyFormat, newVal); }
    STDMETHODIMP get_BodyEncoding(LONG* pVal) override { return Ask(&IMessage::get_BodyEncoding, pVal); }
    STDMETHODIMP put_BodyEncoding(LONG newVal) override { return Tell(&IMessage::put_BodyEncoding, newVal); }
    STDMETHODIMP get_AltBodyEncoding(LONG* pVal) override { return Ask(&IMessage::get_AltBodyEncoding, pVal); }
    STDMETHODIMP put_AltBodyEncoding(LONG newVal) override { return Tell(&IMessage::put_AltBodyEncoding, newVal); }
    STDMETHODIMP get_Charset(BSTR* pVal) override { return Ask(&IMessage::get_Charset, pVal); }
    STDMETHODIMP put_Charset(BSTR newVal) override { return Tell(&IMessage::put_Charset, newVal); }
    STDMETHODIMP get_Enable8bitEncoding(VARIANT_BOOL* pVal) override
    {
        return Ask(&IMessage::get_Enable8bitEncoding, pVal);
    }
    STDMETHODIMP put_Enable8bitEncoding(VARIANT_BOOL newVal) override
    {
        return Tell(&IMessage::put_Enable8bitEncoding, newVal);
    }

    // Not a property, but its one argument is the result, so Ask fits it as it stands.
    STDMETHODIMP MakeAltBody(VARIANT_BOOL* pResult) override { return Ask(&IMessage::MakeAltBody, pResult); }

    STDMETHODIMP AddAttachment(BSTR FilePath, BSTR ContentType, BSTR ContentID, BSTR FilenameInMessage,
                               VARIANT_BOOL* pResult) override
    {
        // The result pointer stands second here because Ask needs it by name. Ask moves it to the
        // end, so the message gets FilePath, ContentType, ContentID, FilenameInMessage, pResult.
        return Ask(&IMessage::AddAttachment, pResult, FilePath, ContentType, ContentID, FilenameInMessage);
    }

    STDMETHODIMP AddHeader(BSTR Name, BSTR Value, VARIANT_BOOL* pResult) override
    {
        return Ask(&IMessage::AddHeader, pResult, Name, Value);
    }

    STDMETHODIMP EncodeHeaderText(BSTR HeaderName, BSTR HeaderText, BSTR Charset, LONG Encoding, BSTR* pResult) override
    {
        return Ask(&IMessage::EncodeHeaderText, pResult, HeaderName, HeaderText, Charset, Encoding);
    }

    STDMETHODIMP ImportBodyText(BSTR FilePath, VARIANT_BOOL HTMLImport, VARIANT_BOOL AppendMode,
                                VARIANT_BOOL* pResult) override
    {
        // The message's method takes two arguments more than this one offers; they are filled with
        // null and 0. The types of all arguments are deduced, so a missing or misplaced one shows
        // up at compile time only if it does not convert.
        return Ask(&IMessage::ImportBodyText, pResult, FilePath, HTMLImport, AppendMode, nullptr, 0);
    }

    STDMETHODIMP ImportAltBodyText(BSTR FilePath, VARIANT_BOOL AppendMode, VARIANT_BOOL* pResult) override
    {
        // One further argument of the message's method is filled with null here.
        return Ask(&IMessage::ImportAltBodyText, pResult, FilePath, AppendMode, nullptr);
    }

protected:
    using Base::Base;

    // Starts as an empty message, but putref_Message can make it null, so a derived class must
    // test it before use.
    ComPtr<CMessage> m_pMessage = CreateObject<CMessage>();

private:
    // The result is set to null, 0 or false before the call, so it is defined even when no message
    // is held. What the caller's variable held before is overwritten, not freed, as COM expects of
    // an out parameter: a BSTR passed in here must not own a string.
    template <class Member, class Out, class... Arguments>
    HRESULT Ask(Member member, Out* pOut, Arguments... arguments)
    {
        if (!pOut)
            return E_POINTER;
        *pOut = Out{};
        return Tell(member, arguments..., pOut);
    }

    // S_OK without a message is what makes a setter do nothing and lets Ask return the empty value
    // it has just stored. Arguments are passed by value, which suits the BSTRs, numbers and
    // pointers used here.
    template <class Member, class... Arguments>
    HRESULT Tell(Member member, Arguments... arguments)
    {
        return m_pMessage ? (m_pMessage.get()->*member)(arguments...) : S_OK;
    }
};

} // namespace corvane
