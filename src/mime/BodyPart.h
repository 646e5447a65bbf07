// One text part of a message, from when the reader finds it until the bodies have been chosen.
#pragma once

#include "automation/Dispatch.h"
#include "mime/codecs/ContentType.h"

#include <Corvane.h>

namespace corvane
{

class CBodyPart : public IDispatchImpl<IBodyPart>
{
public:
    wbstring m_bsContent;
    bstring m_bsContentTypeFull; // with its parameters
    bstring m_bsContentType;
    bstring m_bsCharset;
    BodyType m_nBodyType = kBodyPlain;
    int m_nCodepage = 0;         // its text was read in
    int m_nNamedCodepage = 0;    // by its charset, or inherited from the parts before it
    bool m_bReadByLabel = false; // in the code page of its own charset
};

} // namespace corvane
