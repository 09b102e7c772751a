#include "world/ObjectDataRsMgr.h"

#include "core/Log.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "world/ObjectData.h"

namespace
{
u32 ResolveObjectDataName(ObjectDataRef kind, const char* name)
{
    RsBuiltinType type = RsBuiltinType::MeshSet;
    switch (kind)
    {
    case ObjectDataRef::MeshSet:
        type = RsBuiltinType::MeshSet;
        break;
    case ObjectDataRef::Effect:
        type = RsBuiltinType::Effect;
        break;
    case ObjectDataRef::Texture:
        type = RsBuiltinType::Texture;
        break;
    case ObjectDataRef::NavMeshData:
        type = RsBuiltinType::NavMeshData;
        break;
    case ObjectDataRef::CollisionShape:
        type = RsBuiltinType::CollisionShape;
        break;
    }
    return RsHandleWord::FromName(name, &Rs_BuiltinType(type));
}

class ObjectDataResourceManager final : public RsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        return new ObjectData();
    }
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        delete static_cast<ObjectData*>(instance);
    }
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override
    {
        (void)descriptor, (void)header, (void)preamble, (void)file;
        const u32 row = context != nullptr ? context->GetRow() : RsCacheHelper::kNoRow;
        const char* name = row != RsCacheHelper::kNoRow ? Rs_InstanceMgr::Get()->GetResourceName(row) : nullptr;
        auto* memory = dynamic_cast<MemFile*>(data);
        if (memory == nullptr)
            return nullptr;
        const s64 at = memory->Tell();
        return ObjectData::Load(memory->GetData() + at, size_t(memory->GetSize() - at), name != nullptr ? name : "");
    }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
        Array<u8> bytes(MemoryTag::Level);
        static_cast<const ObjectData*>(object)->Write(bytes, false);
        if (main != nullptr && bytes.Count() != 0)
            (void)main->Write(bytes.Data(), bytes.Count());
    }
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor;
        return static_cast<const ObjectData*>(instance)->MemorySize();
    }
};

ObjectDataResourceManager s_objectDataManager;
} // namespace

void ObjectDataRsMgr::RegisterResourceType()
{
    ObjectData::SetResolver(&ResolveObjectDataName);
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::ObjectData);
    descriptor.manager = &s_objectDataManager;
    RsHandleWord::BindHandleTypes<ObjectData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}
