/*
 * Turns a set of vertex layouts into a Direct3D 9 vertex declaration. The public factories resolve
 * their input to layout pointers and pass them to Make, which stores them and, unless only a
 * record is wanted, calls CreateDeviceDeclaration to flatten each stream through AppendStream.
 * Layouts are kept by pointer, not copied, so they must outlive the declaration. Stride and
 * Matches work from those layouts and need no device.
 */
#include "render/records/VertexDeclaration.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"

#include <cstring>
#include <new>

using namespace D3D9;

namespace
{
// Equal pointers settle it at once, which is the usual case for two uses of one predefined format.
// Otherwise the elements must agree in order as well as in content, since order decides the byte
// offsets.
bool SameElements(const VertexLayout* a, const VertexLayout* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->Elements().Count() != b->Elements().Count())
        return false;
    for (u32 i = 0; i < a->Elements().Count(); ++i)
    {
        const VertexElement& x = a->Elements()[i];
        const VertexElement& y = b->Elements()[i];
        if (x.word0 != y.word0 || x.word1 != y.word1 || x.componentType != y.componentType ||
            x.componentCount != y.componentCount)
            return false;
    }
    return true;
}
} // namespace

// Takes the semantic codes of VertexFormats and returns D3DDECLUSAGE values. kPosition (1) has no
// case of its own and arrives through the default, as does any unknown code.
u8 VertexDeclaration::DeclarationUsage(u32 usageCode)
{
    switch (usageCode)
    {
    case 2:
        return 10; // COLOR
    case 3:
        return 3; // NORMAL
    case 4:
        return 6; // TANGENT
    case 5:
        return 5; // TEXCOORD
    case 6:
        return 2; // BLENDINDICES
    case 7:
        return 1; // BLENDWEIGHT
    case 8:
        return 7; // BINORMAL
    case 11:
        return 9; // POSITIONT
    default:
        return 0; // POSITION
    }
}

// Returns D3DDECLTYPE values. Type 1 with count 4 gives 16 (FLOAT16_4), type 11 with count 4 gives
// 10 (SHORT4N). Types 8 and 9 ignore the count, because one component already fills the whole
// packed value.
u8 VertexDeclaration::DeclarationType(u32 componentType, u32 count)
{
    switch (componentType)
    {
    case 0:
        return count == 1 ? 0 : count == 2 ? 1 : count == 4 ? 3 : 2;
    case 1:
        return count == 2 ? 15 : count == 4 ? 16 : 2;
    case 3:
        return count == 2 ? 6 : count == 4 ? 7 : 2;
    case 5:
        return count == 4 ? 5 : 2;
    case 8:
        return 4;
    case 9:
        return 14;
    case 11:
        return count == 2 ? 9 : count == 4 ? 10 : 2;
    case 12:
        return count == 4 ? 8 : 2;
    default:
        return 2;
    }
}

void VertexDeclaration::AppendStream(Array<D3DVERTEXELEMENT9>& elements, const VertexLayout& layout, u32 stream)
{
    // Offsets restart at 0 for each layout, because every stream is read from its own buffer.
    u32 offset = 0;
    for (const VertexElement& element : layout.Elements())
    {
        const u8 usage = DeclarationUsage(element.word0);
        const u8 usageIndex = u8(element.word1);
        // With format 0 in stream 0 and format 7 in stream 1, both carry TEXCOORD 2. The entry at
        // byte 76 of stream 0 is dropped and the one at byte 0 of stream 1 takes its place; the
        // other stream 0 entries keep their offsets, as the bytes are still in the buffer.
        if (stream != 0)
            for (u32 i = 0; i < elements.Count(); ++i)
                if (elements[i].Usage == usage && elements[i].UsageIndex == usageIndex)
                {
                    elements.RemoveAt(i);
                    // RemoveAt changes the list being walked, so the search ends here.
                    break;
                }
        elements.Add(D3DVERTEXELEMENT9{u16(stream), u16(offset),
                                       DeclarationType(element.componentType, element.componentCount),
                                       D3DDECLMETHOD_DEFAULT, usage, usageIndex});
        offset += element.componentCount * VertexLayout::ComponentSize(element.componentType);
    }
}

bool VertexDeclaration::CreateDeviceDeclaration()
{
    m_elements.Resize(0);
    for (u32 i = 0; i < m_streams.Count(); ++i)
        AppendStream(m_elements, *m_streams[i], i);
    // The instance stream takes the number after the last vertex stream, the same number Stride
    // answers for.
    if (m_instance.layout)
        AppendStream(m_elements, *m_instance.layout, m_streams.Count());
    IDirect3DDevice9* device = TextureDeviceLayer::CurrentDirect3D9Device();
    if (!device)
        return false;
    // The device needs an end marker; it goes on a copy so that Elements() lists real elements
    // only.
    Array<D3DVERTEXELEMENT9> terminated(m_elements);
    terminated.Add(D3DDECL_END);
    return !Failed(device->CreateVertexDeclaration(terminated.Data(), &m_device));
}

u32 VertexDeclaration::Stride(u32 stream) const
{
    if (stream < m_streams.Count())
        return m_streams[stream]->Size();
    return stream == m_streams.Count() && m_instance.layout ? m_instance.layout->Size() : 0;
}

// A null instance and one with a null layout both mean no instance stream. The first test has
// therefore proved instance non-null by the time the last line reads it. The instance value must
// be equal too, not just its layout.
bool VertexDeclaration::Matches(const VertexLayout* const* layouts, u32 count, const InstanceStream* instance) const
{
    if (count != m_streams.Count() || (instance && instance->layout) != (m_instance.layout != nullptr))
        return false;
    for (u32 i = 0; i < count; ++i)
        if (!SameElements(layouts[i], m_streams[i]))
            return false;
    return !m_instance.layout || (SameElements(instance->layout, m_instance.layout) && instance->value == m_instance.value);
}

VertexDeclaration* VertexDeclaration::Make(const VertexLayout* const* layouts, u32 count,
                                           const InstanceStream* instance, s32 standardLayout, bool withDevice)
{
    // Checked before anything is allocated, so one missing layout fails the whole declaration with
    // nothing to undo.
    for (u32 i = 0; i < count; ++i)
        if (!layouts[i])
            return nullptr;
    void* block = Memory::Alloc(sizeof(VertexDeclaration), MemoryTag::Mesh);
    if (!block)
        return nullptr;
    VertexDeclaration* declaration = new (block) VertexDeclaration();
    for (u32 i = 0; i < count; ++i)
        declaration->m_streams.Add(layouts[i]);
    if (instance)
        declaration->m_instance = *instance;
    // The format number when the declaration comes from ForType, the caller's number from
    // RecordOf, and -1 from the other factories.
    declaration->m_standardLayout = standardLayout;
    if (withDevice && !declaration->CreateDeviceDeclaration())
    {
        // m_device is still null after a failed creation, so the destructor has no device object
        // to release.
        Destroy(declaration);
        return nullptr;
    }
    return declaration;
}

VertexDeclaration* VertexDeclaration::ForType(u32 vertexType)
{
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    return layout ? Make(&layout, 1, nullptr, s32(vertexType)) : nullptr;
}

VertexDeclaration* VertexDeclaration::ForStreams(const VertexBufferDesc* const* streams, u32 count,
                                                 const InstanceStream* instance)
{
    Array<const VertexLayout*> layouts(MemoryTag::Mesh);
    // An absent stream becomes a null layout, which Make refuses. So does a descriptor still at
    // the default vertexType 0xFF, since that lies past the format table.
    for (u32 i = 0; i < count; ++i)
        layouts.Add(streams[i] ? VertexFormats::Get(streams[i]->vertexType) : nullptr);
    return Make(layouts.Data(), count, instance, -1);
}

VertexDeclaration* VertexDeclaration::ForTypes(const u32* types, u32 count, const InstanceStream* instance)
{
    Array<const VertexLayout*> layouts(MemoryTag::Mesh);
    for (u32 i = 0; i < count; ++i)
        layouts.Add(VertexFormats::Get(types[i]));
    return Make(layouts.Data(), count, instance, -1);
}

VertexDeclaration* VertexDeclaration::FromLayouts(const VertexLayout* const* layouts, u32 count,
                                                  const InstanceStream* instance)
{
    return Make(layouts, count, instance, -1);
}

// No device call is made, so DeviceDeclaration() stays null and Elements() stays empty; the stream
// layouts are all a caller can use.
VertexDeclaration* VertexDeclaration::RecordOf(const VertexLayout* const* layouts, u32 count,
                                               const InstanceStream* instance, s32 standardLayout)
{
    return Make(layouts, count, instance, standardLayout, false);
}

void VertexDeclaration::Destroy(VertexDeclaration* declaration)
{
    if (!declaration)
        return;
    declaration->~VertexDeclaration();
    Memory::Free(declaration);
}

// Releases the device object only; the layouts belong to whoever supplied them.
VertexDeclaration::~VertexDeclaration()
{
    if (m_device)
        m_device->Release();
}
