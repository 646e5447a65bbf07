#include "imap4/BodyStructure.h"

#include "imap4/Response.h"
#include "mime/Headers.h"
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

std::map<bstring, bstring> ParameterMap(const IR_BRANCH& parameters)
{
    std::map<bstring, bstring> mapParams;
    for (size_t i = 0; i + 1 < parameters.Count(); i += 2)
        mapParams.emplace(Concat(parameters[i].Text()).to_lower(), Concat(parameters[i + 1].Text()));
    return mapParams;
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
    ContentCommonType = "multipart";
    SubParts = CreateObject<CBodyPartStructures>();
    size_t i = 0;
    for (; node[i].IsList(); ++i)
    {
        if (auto pPart = ParseBodyStructurePart(node[i]))
            SubParts->m_items.push_back(std::move(pPart));
    }
    ContentSubType = node[i].Text();
    m_bsCharset = FindParameter(node[i + 1], "charset");
    ReadDisposition(node[i + 2], node[i + 1]);
}

void CBodyPartStructure::ReadSinglePart(const IR_BRANCH& node)
{
    ContentCommonType = node[kType].Text();
    ContentSubType = node[kSubType].Text();
    m_bsCharset = FindParameter(node[kParameters], "charset");
    ContentID = node[kId].Text();
    Description = node[kDescription].Text();
    Size = node[kSize].Number();

    // An attached message has its envelope and structure here. It and a text go on with their line count.
    const bool bMessage = node[kType].Is("message") && node[kSubType].Is("rfc822");
    size_t i = bMessage ? kBasicFieldCount + 2 : kBasicFieldCount;
    if (bMessage || node[kType].Is("text"))
        LineCount = node[i++].Number();
    ReadDisposition(node[i + 1], node[kParameters]); // after the MD5 digest
}

// As in the message reader: the disposition's file name, else the type's name.
void CBodyPartStructure::ReadDisposition(const IR_BRANCH& disposition, const IR_BRANCH& typeParameters)
{
    Disposition = disposition[0].Text();
    if (!ReadFilename(disposition[1], "filename"))
        ReadFilename(typeParameters, "name");
}

// A name in RFC 2231 pieces names its own charset. A plain one waits for the charset of its part.
bool CBodyPartStructure::ReadFilename(const IR_BRANCH& parameters, btext name)
{
    auto mapParams = ParameterMap(parameters);
    Filename = TakeExtendedParameter(mapParams, name);
    m_bsRawFilename = Filename.empty() ? FindParameter(parameters, name) : bstring();
    return !Filename.empty() || !m_bsRawFilename.empty();
}

const bstring& CBodyPartStructure::FindCharset() const
{
    const bool bAskFirstPart = m_bsCharset.empty() && SubParts && !SubParts->m_items.empty();
    return bAskFirstPart ? SubParts->m_items.front()->FindCharset() : m_bsCharset;
}

void CBodyPartStructure::DecodeFilenames()
{
    wbstring wbsPath = std::move(Filename);
    if (!m_bsRawFilename.empty())
    {
        DecodeMimeWords(m_bsRawFilename, wbsPath, GetCodepageFromCharset(m_bsCharset));
        m_bsRawFilename.reset();
    }
    Filename = wbsPath.slice(std::max(wbsPath.reverse_find('\\'), wbsPath.reverse_find('/')) + 1);
    if (!SubParts)
        return;
    for (const auto& pPart : SubParts->m_items)
        pPart->DecodeFilenames();
}

} // namespace corvane
