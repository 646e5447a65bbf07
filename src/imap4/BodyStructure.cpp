#include "imap4/BodyStructure.h"

#include "imap4/Response.h"
#include "mime/codecs/HeaderDecoding.h"

namespace corvane
{

namespace
{

// The fields that every single part begins with.
enum PartField
{
    kType,
    kSubType,
    kParameters,
    kId,
    kDescription,
    kEncoding,
    kSize,
    kBasicFieldCount,
};

bstring FindParameter(const IR_BRANCH& parameters, btext name)
{
    for (size_t i = 0; i < parameters.Count(); i += 2)
    {
        if (parameters[i].Is(name))
            return parameters[i + 1].Text();
    }
    return {};
}

} // namespace

ComPtr<CBodyPartStructure> CBodyPartStructure::ParseBodyStructurePart(const IR_BRANCH& node)
{
    if (node.Count() < 2)
        return nullptr;
    auto pPart = CreateObject<CBodyPartStructure>();
    if (node[0].IsList())
        pPart->ReadMultipart(node);
    else
        pPart->ReadSinglePart(node);
    return pPart;
}

// The parts come first, then the subtype, the parameters and the disposition.
void CBodyPartStructure::ReadMultipart(const IR_BRANCH& node)
{
    m_bsContentCommonType = "multipart";
    m_pSubParts = CreateObject<CBodyPartStructures>();
    size_t i = 0;
    for (; node[i].IsList(); ++i)
    {
        if (auto pPart = ParseBodyStructurePart(node[i]))
            m_pSubParts->m_items.push_back(std::move(pPart));
    }
    m_bsContentSubType = node[i].Text();
    m_bsCharset = FindParameter(node[i + 1], "charset");
    ReadDisposition(node[i + 2]);
}

void CBodyPartStructure::ReadSinglePart(const IR_BRANCH& node)
{
    m_bsContentCommonType = node[kType].Text();
    m_bsContentSubType = node[kSubType].Text();
    m_bsCharset = FindParameter(node[kParameters], "charset");
    m_bsContentID = node[kId].Text();
    m_bsDescription = node[kDescription].Text();
    m_nSize = node[kSize].Number();

    // An attached message has its envelope and structure here. It and a text go on with their line count.
    const bool bMessage = node[kType].Is("message") && node[kSubType].Is("rfc822");
    size_t i = bMessage ? kBasicFieldCount + 2 : kBasicFieldCount;
    if (bMessage || node[kType].Is("text"))
        m_nLineCount = node[i++].Number();
    ReadDisposition(node[i + 1]); // after the MD5 digest
}

void CBodyPartStructure::ReadDisposition(const IR_BRANCH& disposition)
{
    m_bsDisposition = disposition[0].Text();
    m_bsRawFilename = FindParameter(disposition[1], "filename");
}

const bstring& CBodyPartStructure::FindCharset() const
{
    const bool bAskFirstPart = m_bsCharset.empty() && m_pSubParts && !m_pSubParts->m_items.empty();
    return bAskFirstPart ? m_pSubParts->m_items.front()->FindCharset() : m_bsCharset;
}

void CBodyPartStructure::DecodeFilenames()
{
    if (!m_bsRawFilename.empty())
    {
        wbstring wbsPath;
        DecodeMimeWords(m_bsRawFilename, wbsPath, GetCodepageFromCharset(m_bsCharset));
        m_wbsFilename = wbsPath.slice(std::max(wbsPath.reverse_find('\\'), wbsPath.reverse_find('/')) + 1);
        m_bsRawFilename.reset();
    }
    if (!m_pSubParts)
        return;
    for (const auto& pPart : m_pSubParts->m_items)
        pPart->DecodeFilenames();
}

} // namespace corvane
