/*
 * Stores two kinds of dialogue resource, sets by name and a speaker's reaction sets, as counted
 * binary records and connects them to the resource system. The managers create, load, write and
 * destroy objects through the shared NewObject, LoadObject and DeleteObject helpers, while each
 * type's WriteBinary and ReadBinary fix the field order and must change together.
 * RegisterResourceTypes attaches the managers to the built-in descriptors, so it has to run before
 * the resource system can handle either type through them.
 */
#include "audio/DialogSets.h"

#include "core/Log.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"

#include <new>

using namespace DialogBinary;

namespace
{
constexpr const char* kSetsHelp = "A collection of line sets for this entity to speak.";
// The least a set entry takes: its name and a set of no lines.
constexpr u32 kMinSetEntryBytes = 4 + 4 + 16 + 4;

// The layout is a count, then a name and a set for each entry in the table's own iteration order.
// ReadSetTable relies on exactly this sequence.
void WriteSetTable(EndianFile& out, const HashTable<Name, DialogSet>& sets)
{
    out.WriteU32(sets.Count());
    for (const auto& entry : sets)
    {
        out.WriteString(entry.key.IsEmpty() ? nullptr : entry.key.Text());
        entry.value.WriteBinary(out);
    }
}

bool ReadSetTable(EndianFile& in, HashTable<Name, DialogSet>& sets)
{
    u32 count = 0;
    (void)in.ReadU32(count);
    // The count is held against the bytes left before it sizes anything, so a damaged value is
    // refused instead of reaching Reserve. At 28 bytes per entry, a count of 10 needs at least 280
    // more bytes. A refusal here leaves the table as it was; a failure inside the loop leaves it
    // cleared and partly filled.
    if (!CountFits(in, count, kMinSetEntryBytes))
        return false;
    sets.Clear();
    sets.Reserve(count);
    for (u32 i = 0; i < count; ++i)
    {
        const Name name = ReadName(in);
        // A name read twice reuses its entry, so the last record wins.
        DialogSet* set = sets.FindOrInsert(name);
        if (set == nullptr || !set->ReadBinary(in))
            return false;
    }
    return true;
}

// Supplies the name for the error message in LoadObject. A missing context, row, instance manager
// or name ends in an empty string, never null, so the result can go straight to a %s.
const char* ResourceName(RsCacheHelper* context)
{
    const u32 row = context ? context->GetRow() : RsCacheHelper::kNoRow;
    const char* name = row != RsCacheHelper::kNoRow && Rs_InstanceMgr::Get()
                           ? Rs_InstanceMgr::Get()->GetResourceName(row)
                           : nullptr;
    return name ? name : "";
}

bool WriteSwapped() { return DialogIsBigEndianTarget(Rs_GetSettings().targetPlatform); }

// The object is constructed in place in 16-byte aligned storage, so it has to be released through
// DeleteObject and not with a plain delete. Null when the allocation fails.
template <class T>
T* NewObject(MemoryTag tag)
{
    void* block = Memory::AllocAligned(sizeof(T), 16, tag);
    return block ? new (block) T() : nullptr;
}

// The void pointer carries no type, so the caller must pass an object that really is a T. Null is
// accepted, which LoadObject uses after a failed allocation.
template <class T>
void DeleteObject(void* instance)
{
    if (instance == nullptr)
        return;
    static_cast<T*>(instance)->~T();
    Memory::Free(instance);
}

// Gives back a fully read object that the caller then owns, or null with nothing left allocated.
template <class T>
void* LoadObject(RsCacheHelper* context, File* data, const char* what)
{
    T* object = NewObject<T>(MemoryTag::RsrcSystem);
    // Two cases share this branch: with no memory there is nothing to free, but with no data the
    // new object exists already and would leak without the delete.
    if (object == nullptr || data == nullptr)
    {
        DeleteObject<T>(object);
        return nullptr;
    }
    EndianFile in(data, false);
    if (!object->ReadBinary(in))
    {
        Log::Get().Printf(kLogAlways, kLogError, "%s \"%s\" cannot be read: a count passes the end of the data", what,
                          ResourceName(context));
        DeleteObject<T>(object);
        return nullptr;
    }
    return object;
}

// The descriptors keep plain pointers to these two, so they need to live as long as the program
// does.
DialogSetsRsMgr s_setsManager;
DialogReactionSetsRsMgr s_reactionsManager;
} // namespace

// Only reflection uses this list. The binary form does not go through it, so a new member also
// needs its own lines in WriteBinary and ReadBinary.
void DialogSets::DeclareAttributes(AttributeArray& list)
{
    using Table = HashTable<Name, DialogSet>;
    Attribute* sets = new ReferenceAttribute<Table>("DialogSets", false, QUILL_MEMBER_POSITION(DialogSets, Sets));
    sets->SetDescription(kSetsHelp);
    list.Add(sets);
}
QUILL_RTTI_DEFINE(DialogSets, RTTIObject, MemoryTag::GameRsrc, RTTICreate<DialogSets>, &DialogSets::DeclareAttributes,
                  nullptr)

void DialogSets::WriteBinary(EndianFile& out) const
{
    WriteSetTable(out, Sets);
    out.WriteU32(kClosingCode);
}

bool DialogSets::ReadBinary(EndianFile& in)
{
    if (!ReadSetTable(in, Sets))
        return false;
    u32 closing = 0;
    (void)in.ReadU32(closing); // not checked
    return true;
}

void DialogReactionSets::DeclareAttributes(AttributeArray& list)
{
    using TypeTable = HashTable<Name, Name>;
    using SetTable = HashTable<Name, DialogSet>;
    Attribute* types = new ReferenceAttribute<TypeTable>(
        "DialogSetTypesByName", false, QUILL_MEMBER_POSITION(DialogReactionSets, DialogSetTypesByName));
    types->SetDescription("Assigns dialog sets to certain generic dialog events.");
    list.Add(types);
    Attribute* sets =
        new ReferenceAttribute<SetTable>("DialogSets", false, QUILL_MEMBER_POSITION(DialogReactionSets, Sets));
    sets->SetDescription(kSetsHelp);
    list.Add(sets);
    Attribute* preload = new ReferenceAttribute<Array<LineCode>>(
        "PreloadToLRUCache", false, QUILL_MEMBER_POSITION(DialogReactionSets, PreloadToLRUCache));
    preload->SetDescription("Linecodes used by this dialog set that are so important we should load them into the "
                            "LRU cache RIGHT NOW");
    list.Add(preload);
}
QUILL_RTTI_DEFINE(DialogReactionSets, RTTIObject, MemoryTag::GameRsrc, RTTICreate<DialogReactionSets>,
                  &DialogReactionSets::DeclareAttributes, nullptr)

void DialogReactionSets::WriteBinary(EndianFile& out) const
{
    // The binary order differs from the attribute order: sets come first, then the event types,
    // then the preload lines.
    WriteSetTable(out, Sets);
    out.WriteU32(DialogSetTypesByName.Count());
    for (const auto& entry : DialogSetTypesByName)
    {
        out.WriteString(entry.key.IsEmpty() ? nullptr : entry.key.Text());
        out.WriteString(entry.value.IsEmpty() ? nullptr : entry.value.Text());
    }
    out.WriteU32(PreloadToLRUCache.Count());
    // Lines are stored by name and not by numeric code; ReadBinary turns each name back with
    // LineCode::FromName.
    for (const LineCode& line : PreloadToLRUCache)
        out.WriteString(LineCode::GetName(line));
    out.WriteU32(kClosingCode);
}

// Each section replaces its member before the next count is checked, so a false result can leave
// the object half updated. LoadObject throws the object away in that case.
bool DialogReactionSets::ReadBinary(EndianFile& in)
{
    if (!ReadSetTable(in, Sets))
        return false;
    u32 types = 0;
    (void)in.ReadU32(types);
    // A pair is taken as at least 8 bytes, 4 for each of its two names, so 3 pairs need 24 bytes
    // to follow.
    if (!CountFits(in, types, 8))
        return false;
    DialogSetTypesByName.Clear();
    DialogSetTypesByName.Reserve(types);
    for (u32 i = 0; i < types; ++i)
    {
        const Name key = ReadName(in);
        const Name value = ReadName(in);
        // A repeated key overwrites the earlier value, as in the set table.
        DialogSetTypesByName.Set(key, value);
    }
    u32 preload = 0;
    (void)in.ReadU32(preload);
    if (!CountFits(in, preload, 4))
        return false;
    PreloadToLRUCache.Resize(0);
    PreloadToLRUCache.Resize(preload);
    for (LineCode& line : PreloadToLRUCache)
    {
        char text[256];
        ReadText(in, text, sizeof(text));
        line = LineCode::FromName(text);
    }
    u32 closing = 0;
    (void)in.ReadU32(closing);
    return true;
}

template <class T>
void* DialogBinaryRsMgr<T>::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    // The template argument already fixes the type, so the descriptor is not consulted. Objects
    // made here carry the GameRsrc tag and loaded ones RsrcSystem; Destroy frees both the same
    // way.
    return NewObject<T>(MemoryTag::GameRsrc);
}

template <class T>
void DialogBinaryRsMgr<T>::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    DeleteObject<T>(instance);
}

template <class T>
void* DialogBinaryRsMgr<T>::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                 const RsEntryHeader& header, File* preamble, File* data, RsFile* file)
{
    (void)descriptor, (void)header, (void)preamble, (void)file;
    return LoadObject<T>(context, data, T::kWhat);
}

template <class T>
void DialogBinaryRsMgr<T>::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                 const RsMungeParams* params, const void* object, RsEntryHeader& header, File* tail,
                                 File* main)
{
    (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
    // With no object or no main file nothing is written, and the caller gets no sign of it.
    if (object == nullptr || main == nullptr)
        return;
    EndianFile out(main, WriteSwapped());
    static_cast<const T*>(object)->WriteBinary(out);
}

template <class T>
u32 DialogBinaryRsMgr<T>::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor, (void)instance;
    // Counts the object itself, not the memory that its tables and arrays hold.
    return u32(sizeof(T));
}

// The member functions are defined in this source and not in the header, so these lines produce
// them for other users of the header. A further resource type needs its own line.
template class DialogBinaryRsMgr<DialogSets>;
template class DialogBinaryRsMgr<DialogReactionSets>;

void DialogSets::RegisterResourceTypes()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the work starts, so a call made during registration returns at once too.
    s_done = true;
    DialogSet::RegisterEnums();
    StaticType();
    DialogReactionSets::StaticType();
    // Their records carry no attribute getter or text reader: the binary managers load them.
    RsTypeDescriptor& sets = Rs_BuiltinType(RsBuiltinType::DialogSets);
    sets.manager = &s_setsManager;
    sets.instanceSize = u32(sizeof(DialogSets));
    RsHandleWord::BindHandleTypes<DialogSets>(&sets);
    Rs_DescriptorRegistry::Register(&sets, nullptr, nullptr, nullptr);
    RsTypeDescriptor& reactions = Rs_BuiltinType(RsBuiltinType::DialogReactionSets);
    reactions.manager = &s_reactionsManager;
    reactions.instanceSize = u32(sizeof(DialogReactionSets));
    RsHandleWord::BindHandleTypes<DialogReactionSets>(&reactions);
    Rs_DescriptorRegistry::Register(&reactions, nullptr, nullptr, nullptr);
}
