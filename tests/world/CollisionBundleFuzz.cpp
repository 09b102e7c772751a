// Loads a placed objects' collision bundle from the input; whatever it accepts is saved again and
// must load back and save to the same bytes.

#include "physics/ShapeBundle.h"
#include "world/CollisionShapeBundle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = []
    {
        ShapeBundle::RegisterShapeTypes();
        return true;
    }();
    (void)registered;
    if (size > (1u << 22))
        return 0;
    CollisionShapeBundle* bundle = CollisionShapeBundle::Load("fuzz.StObj", data, u32(size));
    if (bundle == nullptr)
        return 0;
    Array<u8> written(MemoryTag::Container);
    if (!CollisionShapeBundle::Save(*bundle, written))
        std::abort();
    CollisionShapeBundle* again = CollisionShapeBundle::Load("fuzz.StObj (rewritten)", written.Data(), written.Count());
    if (again == nullptr)
        std::abort();
    Array<u8> rewritten(MemoryTag::Container);
    if (!CollisionShapeBundle::Save(*again, rewritten) || rewritten.Count() != written.Count() ||
        std::memcmp(rewritten.Data(), written.Data(), written.Count()) != 0)
        std::abort();
    CollisionShapeBundle::Release(again);
    CollisionShapeBundle::Release(bundle);
    return 0;
}
