// The readers under test. Each takes any bytes, and says whether it has made full sense of them. None may crash, hang,
// leak or throw, as a COM member that fails does.
#pragma once

#include "support/Fixtures.h"

namespace corvane::test
{

// MimeTargets.cpp
bool ReadMessage(btext input);
bool ReadHeader(btext input);
bool ReadBody(btext input);
bool ReadHtml(btext input);
bool ReadAddresses(btext input);
bool ReadDate(btext input);
bool ReadMailboxName(btext input);
bool ReadTnef(btext input);
bool ReadTnefProperties(btext input);
bool ReadUpload(btext input);

// NetworkTargets.cpp
bool ReadDnsAnswer(btext input);
bool TalkSmtp(btext input);
bool TalkPop3(btext input);
bool TalkImap4(btext input);
bool ReadImap4Responses(btext input);

// SmimeTargets.cpp
bool ReadSignedMessage(btext input);
bool ReadSignature(btext input);
bool ReadEnvelope(btext input);

// Targets.cpp

// Reads every property that the type library knows, and those of the objects and items that it finds there. Passes over
// a value that is no object.
void ReadEverything(const Value& value);
// A number below nChoices for picking among settings. It comes from the input, so the same input gets the same ones.
int Choose(btext input, int nChoices);
// The folder with a target's good inputs: in the sources, or else made by the `run` script.
std::string InputPath(std::string_view name);
// For what the readers write.
const TempFolder& Scratch();

} // namespace corvane::test
