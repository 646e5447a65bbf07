#include "com/ClassTable.h"

#include "com/ScriptIds.h"
#include "imap4/IMAP4.h"
#include "mime/BodyPart.h"
#include "mime/Message.h"
#include "pop3/POP3.h"
#include "security/CertInfo.h"
#include "security/SSL.h"
#include "smime/SMIME.h"
#include "smtp/SMTP.h"
#include "upload/Uploader.h"

namespace corvane
{

namespace
{

template <class T>
ClassEntry Entry(const CLSID& clsid, int nScriptId)
{
    return {clsid, nScriptId, ClassFactory(CComObject<T>::CreateInstance)};
}

} // namespace

std::span<ClassEntry> ClassTable()
{
    static ClassEntry entries[] = {
        Entry<CMessage>(CLSID_Message, IDR_Message),
        Entry<CAttachment>(CLSID_Attachment, IDR_Attachment),
        Entry<CAttachments>(CLSID_Attachments, IDR_Attachments),
        Entry<CMIMEHeader>(CLSID_MIMEHeader, IDR_MIMEHeader),
        Entry<CMIMEHeaders>(CLSID_MIMEHeaders, IDR_MIMEHeaders),
        Entry<CBodyPart>(CLSID_BodyPart, IDR_BodyPart),
        Entry<CPOP3>(CLSID_POP3, IDR_POP3),
        Entry<CSMTP>(CLSID_SMTP, IDR_SMTP),
        Entry<CMessages>(CLSID_Messages, IDR_Messages),
        Entry<CIMAP4>(CLSID_IMAP4, IDR_IMAP4),
        Entry<CIMAP4Response>(CLSID_IMAP4Response, IDR_IMAP4Response),
        Entry<CEnvelope>(CLSID_Envelope, IDR_Envelope),
        Entry<CEnvelopes>(CLSID_Envelopes, IDR_Envelopes),
        Entry<CBodyPartStructure>(CLSID_BodyPartStructure, IDR_BodyPartStructure),
        Entry<CBodyPartStructures>(CLSID_BodyPartStructures, IDR_BodyPartStructures),
        Entry<CMailbox>(CLSID_Mailbox, IDR_Mailbox),
        Entry<CMailboxes>(CLSID_Mailboxes, IDR_Mailboxes),
        Entry<CSSL>(CLSID_SSL, IDR_SSL),
        Entry<CCertInfo>(CLSID_CertInfo, IDR_CertInfo),
        Entry<CSMIME>(CLSID_SMIME, IDR_SMIME),
        Entry<CFormElement>(CLSID_FormElement, IDR_FormElement),
        Entry<CFormFile>(CLSID_FormFile, IDR_FormFile),
        Entry<CFormElements>(CLSID_FormElements, IDR_FormElements),
        Entry<CFormFiles>(CLSID_FormFiles, IDR_FormFiles),
        Entry<CUploader>(CLSID_Uploader, IDR_Uploader),
        Entry<CMailboxStatus>(CLSID_MailboxStatus, IDR_MailboxStatus),
    };
    return entries;
}

} // namespace corvane
