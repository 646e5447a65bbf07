#include "security/Md5.h"

#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

TEST(Md5, DigestsAroundTheBlockBoundaries)
{
    const std::pair<int, const char*> cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},    {55, "6912ee65fff2d9f9ce2508cddf8bcda0"},
        {56, "51fdd1acda72405dfdfa03fcb85896d7"},   {64, "b2d3f56bc197fd985d5965079b5e7148"},
        {1000, "cbecbdb0fdd5cec1e242493b6008cc79"},
    };
    for (const auto& [nSize, pszDigest] : cases)
        EXPECT_EQ(Md5Hex(AllBytes(nSize)).view(), pszDigest) << nSize;
}

TEST(Md5, HmacHashesOnlyAKeyLongerThanABlock)
{
    EXPECT_EQ(HmacMd5Hex("what do ya want for nothing?", "Jefe").view(), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(HmacMd5Hex("text", AllBytes(64)).view(), "3b0e199888efe44493156ddf83c6131d");
    EXPECT_EQ(HmacMd5Hex("text", AllBytes(65)).view(), "575c7929b789bfe57d1ded1790659657");
}

} // namespace

} // namespace corvane::test
