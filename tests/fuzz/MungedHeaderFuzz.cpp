// Reads the input as a munged asset file: its 64-byte header is parsed and checked against every
// registered type, written back and parsed again, and the data after it is unpacked into the
// tail and main parts the header announces, as a load does once the header was accepted.

#include "resources/RsBuiltinTypes.h"
#include "resources/RsMungedFormat.h"
#include "resources/Rs_Decompressor.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 kLargestUnpacked = 1u << 22; // a load would ask the type's manager for the buffers

bool SameHeader(const RsMungedHeader& a, const RsMungedHeader& b)
{
    return a.magicOk == b.magicOk && a.version == b.version && a.platform == b.platform &&
           a.typeVersion == b.typeVersion && a.nameHash == b.nameHash &&
           a.attributeSignature == b.attributeSignature && a.compression == b.compression &&
           a.mainSize == b.mainSize && a.storedSize == b.storedSize && a.tailSize == b.tailSize &&
           std::memcmp(a.entryHeader, b.entryHeader, sizeof(a.entryHeader)) == 0;
}

void Unpack(const RsMungedHeader& header, const u8* data, u32 size)
{
    // The sizes must describe the bytes that follow, as the asset file checks them.
    if (header.storedSize != size ||
        (header.compression == RsMungedHeader::kStored && u64(header.mainSize) + header.tailSize != size) ||
        u64(header.mainSize) + header.tailSize > kLargestUnpacked)
        return;
    std::vector<u8> tail(header.tailSize);
    std::vector<u8> main(header.mainSize);
    Rs_Decompressor decompressor;
    decompressor.Begin(header.compression, header.storedSize, header.tailSize + header.mainSize);
    decompressor.AddOutput(tail.data(), header.tailSize);
    decompressor.AddOutput(main.data(), header.mainSize);
    if (size == 0 || decompressor.Feed(data, size) == 0)
        (void)decompressor.Finish();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_ready = []()
    {
        Rs_RegisterBuiltinTypes();
        Rs_DescriptorRegistry::ComputeSignatures();
        return true;
    }();
    (void)s_ready;
    if (size < RsMungedHeader::kSize || size > RsMungedHeader::kSize + kLargestUnpacked)
        return 0;

    const RsMungedHeader header = RsMungedHeader::Parse(data);
    u8 written[RsMungedHeader::kSize];
    header.Write(written);
    // What is written reads back the same; a wrong magic is written as the right one.
    if (header.magicOk && !SameHeader(header, RsMungedHeader::Parse(written)))
        std::abort();

    bool accepted = false;
    for (u32 i = 0; i < Rs_DescriptorRegistry::GetCount(); ++i)
    {
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::GetByIndex(i);
        accepted = (type && header.IsValidFor(*type, RsMungedHeader::kPlatform)) || accepted;
    }
    if (accepted)
        Unpack(header, data + RsMungedHeader::kSize, u32(size - RsMungedHeader::kSize));
    return 0;
}
