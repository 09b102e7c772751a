#include "anim/data/AnimMap.h"

#include "anim/data/AnimResource.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

QUILL_RTTI_DEFINE(AnimMap, RTTIObject, MemoryTag::Object, RTTICreate<AnimMap>, &AnimMap::DeclareAttributes, nullptr)

namespace
{
// The manager's memory size is the map object alone; the table's slots are not counted.
RsObjectManager<AnimMap> s_animMapManager(MemoryTag::Object);

// The clip's instance, loading it (waiting) unless onlyLoaded; null for none or one that fails.
AnimResource* FindClip(const RsRef<AnimResource>& clip, bool onlyLoaded)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!clip.IsValid() || rows == nullptr)
        return nullptr;
    return static_cast<AnimResource*>(rows->Request(clip.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000,
                                                    false, !onlyLoaded, onlyLoaded));
}
} // namespace

void AnimMap::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Table>("Map", false, QUILL_MEMBER_POSITION(AnimMap, Map)));
}

void AnimMap::ResolveClips() const
{
    if (m_resolved.exchange(true, std::memory_order_acq_rel))
        return;
    for (const auto& entry : Map)
    {
        FindClip(entry.key, false);
        FindClip(entry.value, false);
    }
}

bool AnimMap::MapClip(const AnimResource* source, AnimResource*& out) const
{
    out = nullptr;
    if (source == nullptr)
        return false;
    // The source plays, so its row holds it: a key whose clip is not loaded names another clip.
    for (const auto& entry : Map)
        if (FindClip(entry.key, true) == source)
        {
            out = FindClip(entry.value, false);
            return true;
        }
    return false;
}

void AnimMap::WriteReference(const AnimMap* map, OutputDataStream& stream)
{
    RsWriteReference(map, stream);
}

bool AnimMap::ReadReference(AnimMap*& slot, InputDataStream& stream)
{
    return RsReadReference(slot, stream);
}

void AnimMap::RegisterResourceType()
{
    StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AnimMap);
    descriptor.manager = &s_animMapManager;
    descriptor.instanceSize = u32(sizeof(AnimMap));
    RsHandleWord::BindHandleTypes<AnimMap>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &AnimMap::GetAttributes, &RsWriteReferenceSlot<AnimMap>,
                                    &RsReadReferenceSlot<AnimMap>);
}
