/*
 * Keeps one list of vertex declarations and hands out an existing one when a request matches it.
 * The public lookups reduce their input to an array of layouts, search with Find and call Make
 * only on a miss. Declarations stay at the same address until the destructor runs, so callers can
 * hold the pointers until then. The list is searched and extended without a lock.
 */
#include "render/device_d3d11/Dx11VertexDeclarations.h"

#include "core/Memory.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/records/VertexDeclaration.h"
#include "render/records/VertexFormats.h"

#include <cstring>
#include <new>

namespace
{
// Compares by content, so separate layout objects with the same element bytes are equal. Two nulls
// are equal too, one null is not, and two empty layouts match without their data being read.
bool SameElements(const VertexLayout* a, const VertexLayout* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->Elements().Count() != b->Elements().Count())
        return false;
    return a->Elements().IsEmpty() ||
           std::memcmp(a->Elements().Data(), b->Elements().Data(), a->Elements().Count() * sizeof(VertexElement)) == 0;
}
} // namespace

Dx11VertexDeclarations::~Dx11VertexDeclarations()
{
    for (Dx11VertexDeclaration* declaration : m_declarations)
    {
        // The record was made from the same layouts, so it goes before the layout the declaration
        // owns.
        VertexDeclaration::Destroy(declaration->record);
        if (declaration->ownLayout)
            Memory::Delete(declaration->ownLayout);
        Memory::Delete(declaration);
    }
    m_declarations.Free();
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::Find(const VertexLayout* const* layouts, u32 count,
                                                          const Dx11VertexDeclaration::InstanceStream* instance,
                                                          s32 vertexType) const
{
    // An instance stream without a layout counts as no instance stream, and its value is then
    // ignored.
    const bool wantsInstance = instance && instance->layout;
    for (const Dx11VertexDeclaration* declaration : m_declarations)
    {
        // The vertex type is part of the match. ForType(5) looks for 5 while ForTypes with the
        // single type 5 looks for -1, so the two give separate declarations even though their
        // elements are equal.
        if (declaration->vertexType != vertexType || declaration->streams.Count() != count ||
            wantsInstance != (declaration->instance.layout != nullptr))
            continue;
        bool same = !wantsInstance || (SameElements(instance->layout, declaration->instance.layout) &&
                                       instance->value == declaration->instance.value);
        for (u32 i = 0; same && i < count; ++i)
            same = SameElements(layouts[i], declaration->streams[i]);
        if (same)
            return declaration;
    }
    return nullptr;
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::Make(const VertexLayout* const* layouts, u32 count,
                                                          const Dx11VertexDeclaration::InstanceStream* instance,
                                                          s32 vertexType, VertexLayout* ownLayout)
{
    // Does not look for duplicates, so each caller runs Find first. Layout pointers are stored,
    // not the layouts themselves: they must stay valid as long as the declaration. A non-null
    // `ownLayout` passes to the declaration, whose destruction deletes it.
    Dx11VertexDeclaration* declaration = Memory::New<Dx11VertexDeclaration>(MemoryTag::Mesh);
    for (u32 i = 0; i < count; ++i)
        declaration->streams.Add(layouts[i]);
    if (instance)
        declaration->instance = *instance;
    declaration->vertexType = vertexType;
    declaration->ownLayout = ownLayout;
    const VertexDeclaration::InstanceStream recordInstance{declaration->instance.layout, declaration->instance.value};
    declaration->record = VertexDeclaration::RecordOf(layouts, count, instance ? &recordInstance : nullptr, vertexType);
    m_declarations.Add(declaration);
    return declaration;
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::ForType(u32 vertexType)
{
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    if (!layout)
        return nullptr;
    if (const Dx11VertexDeclaration* found = Find(&layout, 1, nullptr, s32(vertexType)))
        return found;
    return Make(&layout, 1, nullptr, s32(vertexType), nullptr);
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::ForTypes(const u32* vertexTypes, u32 count,
                                                              const Dx11VertexDeclaration::InstanceStream* instance)
{
    Array<const VertexLayout*> layouts(MemoryTag::Mesh);
    for (u32 i = 0; i < count; ++i)
    {
        const VertexLayout* layout = VertexFormats::Get(vertexTypes[i]);
        // One unknown type fails the whole request before anything is added to the list.
        if (!layout)
            return nullptr;
        layouts.Add(layout);
    }
    if (const Dx11VertexDeclaration* found = Find(layouts.Data(), count, instance, -1))
        return found;
    return Make(layouts.Data(), count, instance, -1, nullptr);
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::ForBuffers(const Dx11VertexBuffer* const* buffers, u32 count,
                                                                const Dx11VertexDeclaration::InstanceStream* instance)
{
    Array<u32> types(MemoryTag::Mesh);
    for (u32 i = 0; i < count; ++i)
    {
        if (!buffers[i])
            return nullptr;
        types.Add(buffers[i]->vertexType);
    }
    return ForTypes(types.Data(), count, instance);
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::ForElements(const VertexElement* elements, u32 count)
{
    if (!elements || count == 0)
        return nullptr;
    // Find compares layouts, so the elements are put into a temporary one first. On a match it is
    // deleted; otherwise the new declaration takes it over. The match can also be a declaration
    // from ForTypes or ForLayouts, since they search with -1 as well.
    VertexLayout* layout = Memory::New<VertexLayout>(MemoryTag::Mesh);
    layout->InitFromTable(count, elements);
    const VertexLayout* wanted = layout;
    if (const Dx11VertexDeclaration* found = Find(&wanted, 1, nullptr, -1))
    {
        Memory::Delete(layout);
        return found;
    }
    const Dx11VertexDeclaration* made = Make(&wanted, 1, nullptr, -1, layout);
    if (!made)
        Memory::Delete(layout);
    return made;
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::ForLayouts(const VertexLayout* const* layouts, u32 count,
                                                                const Dx11VertexDeclaration::InstanceStream* instance)
{
    for (u32 i = 0; i < count; ++i)
        if (!layouts[i])
            return nullptr;
    // A match can hold other layout objects than those passed in, equal only in their elements. On
    // a miss the caller's layouts are referenced from then on and must outlive this object.
    if (const Dx11VertexDeclaration* found = Find(layouts, count, instance, -1))
        return found;
    return Make(layouts, count, instance, -1, nullptr);
}

const Dx11VertexDeclaration* Dx11VertexDeclarations::ForRecord(const VertexDeclaration* record) const
{
    if (!record)
        return nullptr;
    // Matches the record's address, not its content.
    for (const Dx11VertexDeclaration* declaration : m_declarations)
        if (declaration->record == record)
            return declaration;
    return nullptr;
}
