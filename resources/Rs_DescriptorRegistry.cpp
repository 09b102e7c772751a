/*
 * Numbers the resource types, finds them again by number, name or source extension, and loads text
 * resources through a type's reader. Register fills the registry's part of a descriptor and its
 * extension list. ComputeSignatures has to run after it, because registering clears the signature,
 * and ForgetFrom drops the newest types. These functions share the s_ variables and take no lock
 * around them. The descriptors belong to the callers; only their extension lists are allocated and
 * freed here.
 */
#include "resources/Rs_DescriptorRegistry.h"

#include "core/CalendarTime.h"
#include "core/HashTable.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "core/WString.h"
#include "reflection/Attribute.h"
#include "reflection/AttributeTypeName.h"
#include "reflection/TextInputDataStream.h"
#include "resources/File.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace
{
// Slots 0 to s_count - 1 are filled without gaps, and a descriptor's typeIndex is its slot.
RsTypeDescriptor* s_byIndex[256] = {};
u32 s_count = 0;

// Type name -> descriptor, made on the first registration.
HashTable<String, RsTypeDescriptor*>* s_byName = nullptr;

HashTable<String, RsTypeDescriptor*>& ByName()
{
    // s_byName stays null until a name is entered, which lets FindByName answer without making the
    // table.
    if (!s_byName)
    {
        static HashTable<String, RsTypeDescriptor*> table(MemoryTag::RsrcSystem);
        s_byName = &table;
    }
    return *s_byName;
}

u32 FoldText(u32 hash, const char* text)
{
    // The hash passed in is carried on, so folding "a" and then "b" equals folding "ab". The cast
    // makes bytes above 127 count the same whether char is signed or not.
    for (const char* c = text; *c != 0; ++c)
        hash = hash * 31 + u8(*c);
    return hash;
}

// The resource type a handle type of an attribute names.
const char* HandleTypeName(const std::type_info& handleType)
{
    const RsTypeDescriptor* descriptor = RsHandleWord::FindType(handleType);
    return descriptor != nullptr ? descriptor->typeName : nullptr;
}

void FreeSourceList(RsTypeDescriptor* descriptor)
{
    for (RsSourceExtension* node = descriptor->sourceExtensions; node;)
    {
        // The link is read before the node that holds it is freed.
        RsSourceExtension* next = node->next;
        Memory::Free(node->extension);
        Memory::Free(node);
        node = next;
    }
    // The cleared head makes a second call harmless and lets a new list be built.
    descriptor->sourceExtensions = nullptr;
}

void* MungeTextFile(const char* path, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
                    RsMungeHelper* helper)
{
    (void)params, (void)helper;
    return RsTypeDescriptor::LoadTextFile(path, descriptor);
}

// Pushes each comma-separated item of text (a leading '.' dropped) at the head of the list, so
// the list runs in reverse order of the text.
void AddSourceExtensions(RsTypeDescriptor* descriptor, const char* text)
{
    // For "dds,.tga" the first pass adds dds and the second tga at the head, giving tga, dds.
    // Empty items, as in "a,,b", add no node.
    while (text && *text)
    {
        const char* end = std::strchr(text, ',');
        const size_t length = end ? size_t(end - text) : std::strlen(text);
        const char* item = text;
        size_t itemLength = length;
        if (itemLength > 0 && item[0] == '.')
            ++item, --itemLength;
        if (itemLength > 0)
        {
            // The node is raw memory whose member initialisers never run, so each of its fields is
            // assigned below.
            auto* node = static_cast<RsSourceExtension*>(Memory::Alloc(sizeof(RsSourceExtension), MemoryTag::RsrcSystem));
            node->extension = static_cast<char*>(Memory::Alloc(itemLength + 1, MemoryTag::RsrcSystem));
            std::memcpy(node->extension, item, itemLength);
            node->extension[itemLength] = 0;
            node->munge = MungeTextFile;
            node->next = descriptor->sourceExtensions;
            descriptor->sourceExtensions = node;
        }
        text = end ? end + 1 : nullptr;
    }
}

bool SameExtension(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Only the letters A to Z are folded; other bytes have to match exactly.
        const char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
        // Tested after the comparison, so both texts end here together; "tga" against "tgax" has
        // already failed on the zero.
        if (ca == 0)
            return true;
    }
}

// Attribute order of the signature: by the text hash of the name (unsigned), then the text.
bool SignatureLess(const Attribute* a, const Attribute* b)
{
    const u32 ha = FoldText(0, a->GetName().Text());
    const u32 hb = FoldText(0, b->GetName().Text());
    if (ha != hb)
        return ha < hb;
    // Different names can share a hash, such as "Aa" and "BB", both 2112. Comparing the text keeps
    // their order fixed, and with it the signature.
    return std::strcmp(a->GetName().Text(), b->GetName().Text()) < 0;
}
} // namespace

u32 RsTypeDescriptor::ComputeNameHash() const
{
    // For the name "Ab" a binary type gives 65 * 31 + 98 = 2113, while a text type of instance
    // size 16 starts at 16 and gives 561 * 31 + 98 = 17489.
    u32 hash = (kind == RsTypeKind::kBinary) ? 0 : instanceSize;
    for (const char* c = typeName; *c != 0; ++c)
        hash = hash * 31 + u8(*c);
    return hash;
}

RsTypeDescriptor* Rs_DescriptorRegistry::Register(RsTypeDescriptor* descriptor,
                                                  RsTypeDescriptor::AttributeListGetter getter,
                                                  RsTypeDescriptor::Writer writer, RsTypeDescriptor::Reader reader)
{
    // The number alone proves nothing, so the slot must also hold this very descriptor. A type
    // registered again keeps its number and name entry.
    const bool numbered = descriptor->typeIndex < s_count && s_byIndex[descriptor->typeIndex] == descriptor;
    // Refused before a field is written, so a rejected descriptor is left as it was.
    if (!numbered && s_count >= kMaxTypes)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Resource type \"%s\" refused: all %u type numbers are taken",
                          descriptor->typeName, kMaxTypes);
        return nullptr;
    }

    descriptor->attributeListGetter = getter;
    descriptor->writer = writer;
    descriptor->reader = reader;
    if (descriptor->kind != RsTypeKind::kBinary)
        descriptor->ready = 1; // binary types become ready when their manager says so
    // Registering again also discards a computed signature, which stays 0 until ComputeSignatures
    // runs.
    descriptor->signatureDone = 0;
    descriptor->nameHash = descriptor->ComputeNameHash();
    descriptor->attributeSignature = 0;
    descriptor->ownerThreadId = -1;
    descriptor->ownerNotAccepting = -1;
    descriptor->ownerSemaphore = nullptr;

    // A second registration replaces the list of the first.
    FreeSourceList(descriptor);
    if (reader && !descriptor->HasFlag(RsTypeFlag::kNoSourceExtensions))
    {
        AddSourceExtensions(descriptor, descriptor->extension);
        // The type name is itself accepted as an extension. Being added last, it stands first in
        // the list: "dds,tga" with the type name Texture gives Texture, tga, dds.
        AddSourceExtensions(descriptor, descriptor->typeName);
    }

    if (!numbered)
    {
        descriptor->typeIndex = u8(s_count);
        s_byIndex[s_count++] = descriptor;
        String name(MemoryTag::RsrcSystem);
        name.Assign(descriptor->typeName);
        ByName().Set(name, descriptor);
    }
    return descriptor;
}

void Rs_DescriptorRegistry::ValueTypeName(const Attribute& attribute, String& out)
{
    // ComputeSignature reuses one string for all attributes, so the previous name has to be
    // cleared first. A nested type's name wins over a type's own name, and the attribute composes
    // the text only when neither exists.
    out.Assign("");
    if (const RTTIType* nested = attribute.GetNestedType())
        out.Append(nested->GetNameText());
    else if (const char* own = AttributeTypeName::FindOwn(attribute.GetValueType()))
        out.Append(own);
    else
        attribute.AppendValueTypeName(out, &HandleTypeName);
}

u32 Rs_DescriptorRegistry::ComputeSignature(const Array<Attribute*>& attributes)
{
    // Sorted first, so that the order in which a class declares its attributes does not count.
    Array<Attribute*> sorted(MemoryTag::RsrcSystem);
    sorted.Reserve(attributes.Count());
    for (Attribute* attribute : attributes)
        sorted.Add(attribute);
    std::sort(sorted.begin(), sorted.end(), SignatureLess);
    u32 hash = 0;
    String typeName(MemoryTag::RsrcSystem);
    for (const Attribute* attribute : sorted)
    {
        ValueTypeName(*attribute, typeName);
        // Type and name are both folded in, so renaming an attribute or changing its value type
        // changes the signature.
        hash = FoldText(hash, typeName.CStr());
        hash = FoldText(hash, attribute->GetName().Text());
    }
    return hash;
}

void Rs_DescriptorRegistry::ComputeSignatures()
{
    for (u32 i = 0; i < s_count; ++i)
    {
        RsTypeDescriptor* descriptor = s_byIndex[i];
        // A type without an attribute list keeps signature 0 but is still marked done.
        if (descriptor->attributeListGetter)
            descriptor->attributeSignature = ComputeSignature(descriptor->attributeListGetter());
        descriptor->signatureDone = 1;
    }
}

u32 Rs_DescriptorRegistry::GetCount()
{
    return s_count;
}

RsTypeDescriptor* Rs_DescriptorRegistry::GetByIndex(u32 typeIndex)
{
    return typeIndex < s_count ? s_byIndex[typeIndex] : nullptr;
}

RsTypeDescriptor* Rs_DescriptorRegistry::FindByName(const char* typeName)
{
    RsTypeDescriptor* const* found = s_byName ? s_byName->FindByText(typeName) : nullptr;
    return found ? *found : nullptr;
}

// Adds to types without clearing it, in order of type number.
void Rs_DescriptorRegistry::FindByExtension(Array<RsTypeDescriptor*>& types, const char* extension)
{
    for (u32 i = 0; i < s_count; ++i)
        for (const RsSourceExtension* node = s_byIndex[i]->sourceExtensions; node; node = node->next)
            if (SameExtension(node->extension, extension))
            {
                types.Add(s_byIndex[i]);
                // One match is enough: a type whose name equals one of its extensions would
                // otherwise be added twice.
                break;
            }
}

void Rs_DescriptorRegistry::JoinExtensions(const RsTypeDescriptor* descriptor, String& out)
{
    // The old text is dropped first, so a type without extensions gives an empty string.
    out.Free();
    for (const RsSourceExtension* node = descriptor->sourceExtensions; node; node = node->next)
    {
        if (node != descriptor->sourceExtensions)
            out.Append(",", 1);
        out.Append(node->extension, s32(std::strlen(node->extension)));
    }
}

void Rs_DescriptorRegistry::ForgetFrom(u32 count)
{
    if (count >= s_count)
        return;
    // With five types and a count of 3, numbers 3 and 4 are released and the next new type gets 3.
    // The forgotten descriptors are written to, so they must still exist.
    for (u32 i = count; i < s_count; ++i)
    {
        FreeSourceList(s_byIndex[i]);
        // Without a number, the descriptor is treated as new if it registers again.
        s_byIndex[i]->typeIndex = RsTypeDescriptor::kNoTypeIndex;
        s_byIndex[i] = nullptr;
    }
    s_count = count;
    // A forgotten type may have hidden an earlier one of its name: the names are entered again.
    ByName().Clear();
    String name(MemoryTag::RsrcSystem);
    // Entered in order of number, as at registration, so the latest remaining type of a name is
    // the one found.
    for (u32 i = 0; i < s_count; ++i)
    {
        name.Assign(s_byIndex[i]->typeName);
        ByName().Set(name, s_byIndex[i]);
    }
}

void Rs_DescriptorRegistry::FreeSourceExtensions()
{
    // The types stay registered and can be found by number or name, but no longer by extension.
    for (u32 i = 0; i < s_count; ++i)
        FreeSourceList(s_byIndex[i]);
}

void* RsTypeDescriptor::LoadTextFile(const char* path, const RsTypeDescriptor* descriptor)
{
    if (!descriptor->reader)
        return nullptr;
    File* file = File::Open(path, File::kAbsolute, File::kShareRead);
    if (!file)
        return nullptr;
    const s64 size = file->GetSize();
    char stackBuffer[2048];
    char* buffer = stackBuffer;
    // The upper limit keeps the size, and the size plus its terminator, within the 32-bit signed
    // values used below.
    if (size < 0 || size > 0x7FFFFFF0)
    {
        delete file;
        return nullptr;
    }
    // One byte is kept for the terminating zero: a file of 2047 bytes still fits the stack buffer,
    // one of 2048 goes to the heap.
    if (size + 1 > s64(sizeof(stackBuffer)))
        buffer = static_cast<char*>(Memory::Alloc(size_t(size) + 1, MemoryTag::RsrcSystem));
    // A short read counts as failure, so the reader never sees part of a file.
    const bool read = buffer && file->Read(buffer, u32(size)) == s32(size);
    // The whole text is in memory by now, so the file is closed before the reader runs.
    delete file;
    void* instance = nullptr;
    if (read)
    {
        buffer[size] = 0;
        TextInputDataStream stream(buffer, int(size));
        stream.SetSourceName(path);
        if (!descriptor->reader(&instance, stream) && instance)
        {
            // A reader that fails leaves nothing behind.
            if (descriptor->manager)
                descriptor->manager->Destroy(descriptor, instance);
            instance = nullptr;
        }
    }
    if (buffer != stackBuffer)
        Memory::SafeFree(buffer);
    return instance;
}
