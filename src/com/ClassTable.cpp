#include "com/ClassTable.h"

#include "com/ScriptIds.h"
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
