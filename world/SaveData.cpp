#include "world/SaveData.h"

#include "core/Memory.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "world/WorldAttributes.h"

#include <new>
#include <typeinfo>

SaveData::Fixup::Fixup(const Fixup& other) : Object(other), Entity(other.Entity), Prototype(other.Prototype)
{
    if (Prototype != nullptr)
        Prototype->AddRef();
}

SaveData::Fixup& SaveData::Fixup::operator=(const Fixup& other)
{
    if (other.Prototype != nullptr)
        other.Prototype->AddRef();
    if (Prototype != nullptr)
        Prototype->Release();
    Entity = other.Entity;
    Prototype = other.Prototype;
    return *this;
}

SaveData::Fixup::~Fixup()
{
    if (Prototype != nullptr)
        Prototype->Release();
}

void SaveData::Fixup::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<Name>(list, "Entity", QUILL_MEMBER_POSITION(Fixup, Entity));
    AddWorldAttribute<RTTIPrototype*>(list, "Prototype", QUILL_MEMBER_POSITION(Fixup, Prototype));
}
// Listed under its own class name, "Fixup", as its blocks are named.
const AttributeArray& SaveData::Fixup::GetAttributes()
{
    static AttributeList s_list;
    return s_list.Build(nullptr, &DeclareAttributes, typeid(Fixup), typeid(Fixup*), ClassName());
}

void SaveData::DeclareAttributes(AttributeArray& list)
{
    using Fixups_ = Array<Fixup>;
    AddWorldAttribute<Name>(list, "GameState", QUILL_MEMBER_POSITION(SaveData, GameState));
    AddWorldAttribute<Fixups_>(list, "Fixups", QUILL_MEMBER_POSITION(SaveData, Fixups));
}
QUILL_RECORD_DEFINE(SaveData, &SaveData::DeclareAttributes)

void SaveData::Write(const void* object, OutputDataStream& stream)
{
    if (object == nullptr)
        stream.WriteNull();
    else
        AttributeValue<SaveData>::Write(stream, *static_cast<const SaveData*>(object));
}

bool SaveData::Read(void** object, InputDataStream& stream)
{
    if (*object == nullptr)
    {
        if (stream.ReadNull())
            return !stream.HasErrors();
        void* block = Memory::AllocAligned(sizeof(SaveData), alignof(SaveData), MemoryTag::Object);
        if (block == nullptr)
            return false;
        *object = new (block) SaveData();
    }
    AttributeValue<SaveData>::Read(stream, *static_cast<SaveData*>(*object));
    return !stream.HasErrors();
}

namespace
{
RsObjectManager<SaveData> s_saveDataManager(MemoryTag::GameRsrc);
} // namespace

void SaveData::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::SaveData);
    descriptor.manager = &s_saveDataManager;
    descriptor.instanceSize = u32(sizeof(SaveData));
    RsHandleWord::BindHandleTypes<SaveData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &SaveData::GetAttributes, &SaveData::Write, &SaveData::Read);
}
