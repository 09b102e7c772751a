/*
 * Ties the saved state's record to reflection and to the resource layer. Attribute lists name the
 * fields for reading and writing, and a fix-up's prototype goes through an attribute of its own so
 * that an unknown name can be logged. A fix-up counts its hold on the prototype in its copy,
 * assignment and destructor. Registration then hands the attribute list, the writer and the reader
 * to the resource type's descriptor.
 */
#include "world/SaveData.h"

#include "core/Log.h"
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

namespace
{
// A fix-up's prototype, read as any prototype reference; a name that no registered prototype
// answers leaves the fix-up without one, which the log tells with the file it came from.
class FixupPrototypeAttribute final : public TypedAttribute<RTTIPrototype*>
{
public:
    FixupPrototypeAttribute() : TypedAttribute<RTTIPrototype*>("Prototype", false)
    {
        AddFlags(kAttrMember | Value::kFlags);
        SetMemberWord(u32(QUILL_MEMBER_POSITION(SaveData::Fixup, Prototype)));
    }

    RTTIPrototype* GetValue(const Object* object) const override { return Of(object).Prototype; }
    void SetValue(Object* object, RTTIPrototype* const& value) const override { Of(object).Prototype = value; }
    Attribute* Clone(RTTIPrototype* const&) const override { return new FixupPrototypeAttribute(); }
    void ReadValue(Object* object, InputDataStream& stream) const override
    {
        SaveData::Fixup& fixup = Of(object);
        // A null in the stream is a valid way to say "no prototype", so it returns before the
        // warning below.
        if (stream.ReadNull())
        {
            Value::Clear(fixup.Prototype);
            return;
        }
        Value::Read(stream, fixup.Prototype);
        // A stream in error is left out: a failed read can end in null too and says nothing about
        // the name.
        if (fixup.Prototype == nullptr && !stream.HasErrors())
            Log::Get().Printf(kLogAlways, kLogWarning, "%s: the fix-up of \"%s\" names no known prototype",
                              stream.GetSourceName() != nullptr ? stream.GetSourceName() : "save data",
                              fixup.Entity.Text());
    }
    // Compiled data goes through the same value type, but a null result is not logged on this
    // path.
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override
    {
        Value::Apply(cursor, Of(object).Prototype, words, bytes);
    }

private:
    // The cast is unchecked, so this attribute belongs in Fixup's list alone.
    static SaveData::Fixup& Of(Object* object) { return *static_cast<SaveData::Fixup*>(object); }
    static const SaveData::Fixup& Of(const Object* object) { return *static_cast<const SaveData::Fixup*>(object); }
};
} // namespace

SaveData::Fixup::Fixup(const Fixup& other) : Object(other), Entity(other.Entity), Prototype(other.Prototype)
{
    // The copy takes a reference of its own because each destructor gives one back: a count of 1
    // becomes 2 here and falls to 1 again when either copy goes.
    if (Prototype != nullptr)
        Prototype->AddRef();
}

SaveData::Fixup& SaveData::Fixup::operator=(const Fixup& other)
{
    // The new prototype is taken before the old one is let go, which keeps self-assignment sound:
    // a count of 1 goes to 2 and back to 1. The other order would pass through 0 and could end a
    // prototype that is still wanted.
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
    list.Add(new FixupPrototypeAttribute());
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
    // An object already in the slot is filled in place; the null value is looked for only when the
    // slot is empty.
    if (*object == nullptr)
    {
        // This is success with the slot still null, so a caller has to look at the slot as well as
        // at the result.
        if (stream.ReadNull())
            return !stream.HasErrors();
        void* block = Memory::AllocAligned(sizeof(SaveData), alignof(SaveData), MemoryTag::Object);
        if (block == nullptr)
            return false;
        *object = new (block) SaveData();
    }
    // The slot is set before this read. After a stream error a new object therefore stays in it,
    // perhaps partly filled, although the result is false.
    AttributeValue<SaveData>::Read(stream, *static_cast<SaveData*>(*object));
    return !stream.HasErrors();
}

namespace
{
// The type's descriptor keeps this object's address, hence the static storage.
RsObjectManager<SaveData> s_saveDataManager(MemoryTag::GameRsrc);
} // namespace

void SaveData::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::SaveData);
    descriptor.manager = &s_saveDataManager;
    descriptor.instanceSize = u32(sizeof(SaveData));
    RsHandleWord::BindHandleTypes<SaveData>(&descriptor);
    // Registered last, once the descriptor has its manager, size and handle types.
    Rs_DescriptorRegistry::Register(&descriptor, &SaveData::GetAttributes, &SaveData::Write, &SaveData::Read);
}
