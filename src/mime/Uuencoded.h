// Files that a message without MIME structure carries uuencoded in its text.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Both are views into the body.
struct UuencodedFile
{
    bstring bsName;
    bstring bsData;
};

struct UuencodedBody
{
    std::vector<UuencodedFile> files;
    bstring bsText; // what stands around the files; empty when there are none
};

UuencodedBody FindUuencodedFiles(const bstring& bsBody);

} // namespace corvane
