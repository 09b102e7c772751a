// Loads an object data stream from the input; whatever it accepts is written again and must read
// back to the same bytes.

#include "world/ObjectData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    ObjectData* object = ObjectData::Load(data, size, "fuzz.ObjectData");
    if (object == nullptr)
        return 0;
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
    return 0;
}
