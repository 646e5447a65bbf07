#include "com/ClassTable.h"

#include "com/ScriptIds.h"
#include "mime/BodyPart.h"
#include "mime/Message.h"
#include "pop3/POP3.h"
#include "security/CertInfo.h"
#include "security/SSL.h"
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
        Entry<CMessages>(CLSID_Messages, IDR_Messages),
        Entry<CSSL>(CLSID_SSL, IDR_SSL),
        Entry<CCertInfo>(CLSID_CertInfo, IDR_CertInfo),
        Entry<CFormElement>(CLSID_FormElement, IDR_FormElement),
        Entry<CFormFile>(CLSID_FormFile, IDR_FormFile),
        Entry<CFormElements>(CLSID_FormElements, IDR_FormElements),
        Entry<CFormFiles>(CLSID_FormFiles, IDR_FormFiles),
        Entry<CUploader>(CLSID_Uploader, IDR_Uploader),
    };
    return entries;
}

} // namespace corvane
