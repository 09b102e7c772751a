// Loads an object data stream from the input; whatever it accepts is written again and must read
// back to the same bytes.

#include "world/ObjectData.h"

#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void LoadAndRewriteObjectData(const uint8_t* data, size_t size)
{
    ObjectData* object = ObjectData::Load(data, size, "fuzz.ObjectData");
    if (object == nullptr)
        return;
    Array<u8> written;
    object->Write(written, false);
    ObjectData* again = ObjectData::Load(written.Data(), written.Count(), "fuzz.ObjectData (rewritten)");
    if (again == nullptr)
        std::abort();
    Array<u8> rewritten;
    again->Write(rewritten, false);
    if (rewritten.Count() != written.Count() || std::memcmp(rewritten.Data(), written.Data(), written.Count()) != 0)
        std::abort();
    delete again;
    delete object;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    LoadAndRewriteObjectData(data, size);
    FuzzCollectNames(); // the names an input interned die with its objects
    return 0;
}
