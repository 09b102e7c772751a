/*
 * Builds munged assets in memory with MungedWriter and checks what RsMungedHeader makes of the
 * bytes. The tests cover which header fields must match a type descriptor, where fields sit and in
 * what byte order, and when data is compressed. A header starts from ForType, may be altered, goes
 * through Build and comes back through Parse, so writer and reader are tested against each other.
 */
#include "resources/RsMungedFormat.h"

#include "resources/RsTypeDescriptor.h"
#include "tools/MungedWriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>

namespace
{
RsTypeDescriptor MakeDescriptor(u32 flags)
{
    RsTypeDescriptor descriptor{"Texture", "tga", "", 64, 0, flags, 7, RsTypeKind::kBinary, nullptr};
    // The hash is computed from the descriptor itself, so the fields above have to be filled in
    // first.
    descriptor.nameHash = descriptor.ComputeNameHash();
    descriptor.attributeSignature = 0xABCD1234;
    return descriptor;
}

// A failed build is reported but does not stop the test. The payload is dropped, as the callers
// look at the header alone.
RsMungedHeader RoundTrip(const MungedWriter::Asset& asset)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(MungedWriter::Build(asset, bytes, error)) << error;
    return RsMungedHeader::Parse(bytes.data());
}

TEST(RsMungedFormatTest, EachRuleRejectsItsCase)
{
    struct Case
    {
        const char* label;
        u32 flags;
        // Applied to the header before it is built, so the altered field travels through the
        // written bytes and is judged after parsing.
        std::function<void(RsMungedHeader&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"as written", 0, [](RsMungedHeader&) {}, true},
        {"format version 5", 0, [](RsMungedHeader& h) { h.version = 5; }, false},
        {"other platform", 0, [](RsMungedHeader& h) { h.platform = 2; }, false},
        {"type version", 0, [](RsMungedHeader& h) { h.typeVersion += 1; }, false},
        {"name hash", 0, [](RsMungedHeader& h) { h.nameHash ^= 1; }, false},
        {"compression kind 3", 0, [](RsMungedHeader& h) { h.compression = 3; }, false},
        {"compression kind 0", 0, [](RsMungedHeader& h) { h.compression = 0; }, false},
        {"signature", 0, [](RsMungedHeader& h) { h.attributeSignature += 1; }, false},
        {"signature, any accepted", RsTypeFlag::kAnyAttributeSignature,
         [](RsMungedHeader& h) { h.attributeSignature += 1; }, true},
        {"name hash, any signature accepted", RsTypeFlag::kAnyAttributeSignature,
         [](RsMungedHeader& h) { h.nameHash += 1; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const RsTypeDescriptor descriptor = MakeDescriptor(c.flags);
        MungedWriter::Asset asset;
        asset.header = RsMungedHeader::ForType(descriptor);
        c.change(asset.header);
        asset.main = {1, 2, 3};
        EXPECT_EQ(RoundTrip(asset).IsValidFor(descriptor, RsMungedHeader::kPlatform), c.valid);
    }

    // A damaged magic is refused whatever else holds.
    const RsTypeDescriptor descriptor = MakeDescriptor(0);
    MungedWriter::Asset asset;
    asset.header = RsMungedHeader::ForType(descriptor);
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(MungedWriter::Build(asset, bytes, error));
    // Changed in the built bytes, which turns "lwcf" into "lwcx" and leaves the other fields as
    // they were.
    bytes[3] = 'x';
    EXPECT_FALSE(RsMungedHeader::Parse(bytes.data()).IsValidFor(descriptor, 0));
}

TEST(RsMungedFormatTest, HeaderFieldsAreBigEndianAndTheStreamHoldsTailThenMain)
{
    const RsTypeDescriptor descriptor = MakeDescriptor(0);
    MungedWriter::Asset asset;
    asset.header = RsMungedHeader::ForType(descriptor);
    asset.header.compression = RsMungedHeader::kZlib;
    // Four different bytes reveal the order: 1 must land at byte 36 and 4 at byte 39, the highest
    // byte first.
    asset.header.entryHeader[0] = 0x01020304;
    asset.tail = {'t', 'a', 'i', 'l'};
    asset.main.assign(5000, 'm');
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(MungedWriter::Build(asset, bytes, error));

    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "lwcf");
    EXPECT_EQ(bytes[4], 0);
    // Bytes 4 and 5 together read as 6, high byte first.
    EXPECT_EQ(bytes[5], 6);
    EXPECT_EQ(bytes[23], 2);
    EXPECT_EQ(bytes[36], 1);
    EXPECT_EQ(bytes[39], 4);
    for (u32 i : {20u, 21u, 22u, 52u, 63u})
        EXPECT_EQ(bytes[i], 0) << i;

    const RsMungedHeader header = RsMungedHeader::Parse(bytes.data());
    EXPECT_EQ(header.mainSize, 5000u);
    EXPECT_EQ(header.tailSize, 4u);
    ASSERT_EQ(header.storedSize, bytes.size() - RsMungedHeader::kSize);
    std::vector<u8> unpacked(header.tailSize + header.mainSize);
    // On entry this tells zlib how much room there is, here 4 + 5000 = 5004 bytes; on return it
    // holds the unpacked length. Too small a buffer would make uncompress fail.
    uLongf size = uLongf(unpacked.size());
    ASSERT_EQ(uncompress(unpacked.data(), &size, bytes.data() + 64, header.storedSize), Z_OK);
    // Tail and main share one stream with the tail in front, so main begins at offset tailSize.
    EXPECT_EQ(std::string(unpacked.begin(), unpacked.begin() + 4), "tail");
    EXPECT_EQ(unpacked.back(), 'm');
}

TEST(RsMungedFormatTest, CompressionAboveTheStoredLimitOrForBinaryTypes)
{
    struct Case
    {
        u32 mainSize;
        u32 kind;
        bool compression;
        u8 expected;
    };
    // For text the limit lies between 4095 and 4096 bytes. Binary data is compressed even at one
    // byte, and turning compression off keeps any of the listed sizes stored.
    const Case cases[] = {
        {4095, RsTypeKind::kText, true, RsMungedHeader::kStored},
        {4096, RsTypeKind::kText, true, RsMungedHeader::kZlib},
        {4096, RsTypeKind::kText, false, RsMungedHeader::kStored},
        {1, RsTypeKind::kBinary, true, RsMungedHeader::kZlib},
        {100000, RsTypeKind::kBinary, false, RsMungedHeader::kStored},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mainSize << " kind " << c.kind << " compression " << c.compression);
        EXPECT_EQ(RsMungedHeader::ChooseCompression(c.mainSize, c.kind, c.compression), c.expected);
    }
}
} // namespace
