#include "resources/Rs_DescriptorRegistry.h"

#include "core/HashTable.h"
#include "core/Log.h"
#include "core/String.h"

namespace
{
RsTypeDescriptor* s_byIndex[256] = {};
u32 s_count = 0;

// Type name -> descriptor, made on the first registration.
HashTable<String, RsTypeDescriptor*>* s_byName = nullptr;

HashTable<String, RsTypeDescriptor*>& ByName()
{
    if (!s_byName)
    {
        static HashTable<String, RsTypeDescriptor*> table(MemoryTag::RsrcSystem);
        s_byName = &table;
    }
    return *s_byName;
}
} // namespace

u32 RsTypeDescriptor::ComputeNameHash() const
{
    u32 hash = (kind == RsTypeKind::kBinary) ? 0 : instanceSize;
    for (const char* c = typeName; *c != 0; ++c)
        hash = hash * 31 + u8(*c);
    return hash;
}

RsTypeDescriptor* Rs_DescriptorRegistry::Register(RsTypeDescriptor* descriptor,
                                                  RsTypeDescriptor::AttributeListGetter getter,
                                                  RsTypeDescriptor::Writer writer, RsTypeDescriptor::Reader reader)
{
    const bool numbered = descriptor->typeIndex < s_count && s_byIndex[descriptor->typeIndex] == descriptor;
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
    descriptor->signatureDone = 0;
    descriptor->nameHash = descriptor->ComputeNameHash();
    descriptor->attributeSignature = 0;
    descriptor->ownerThreadId = -1;
    descriptor->ownerNotAccepting = -1;
    descriptor->ownerSemaphore = nullptr;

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

void Rs_DescriptorRegistry::ComputeSignatures()
{
    // Types without an attribute list keep signature 0; the attribute-list signature is
    // folded in by the reflection side once its attribute lists exist.
    for (u32 i = 0; i < s_count; ++i)
        s_byIndex[i]->signatureDone = 1;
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
