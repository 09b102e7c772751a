#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "platform/gfx/D3D9Types.h"

namespace D3D9
{
class IDirect3DVertexDeclaration9;
}
class VertexLayout;
struct VertexBufferDesc;

// Vertex streams as the device reads them: one vertex layout a stream, an optional per-instance
// stream after them, and the device declaration built from all of it.
class VertexDeclaration final
{
public:
    // Per-instance data: a layout and the value the instance stream carries.
    struct InstanceStream
    {
        const VertexLayout* layout = nullptr;
        u32 value = 0;
    };

    // Null when a type is unknown or the device refuses the declaration.
    static VertexDeclaration* ForType(u32 vertexType);
    static VertexDeclaration* ForStreams(const VertexBufferDesc* const* streams, u32 count,
                                         const InstanceStream* instance);
    static VertexDeclaration* ForTypes(const u32* types, u32 count, const InstanceStream* instance);
    static VertexDeclaration* FromLayouts(const VertexLayout* const* layouts, u32 count,
                                          const InstanceStream* instance);
    // The streams alone, without a device declaration: the record of a device layer that takes
    // its input layouts from the shaders. Null when a layout is missing.
    static VertexDeclaration* RecordOf(const VertexLayout* const* layouts, u32 count, const InstanceStream* instance,
                                       s32 standardLayout);
    static void Destroy(VertexDeclaration* declaration);

    // Appends a layout's elements for stream `stream`; an element of a later stream replaces
    // one of the same usage and usage index already in the list.
    static void AppendStream(Array<D3D9::D3DVERTEXELEMENT9>& elements, const VertexLayout& layout, u32 stream);
    // The device declaration type of a component type and count (FLOAT3 when there is none).
    static u8 DeclarationType(u32 componentType, u32 count);
    // The device usage of an element usage code (POSITION for codes without one).
    static u8 DeclarationUsage(u32 usageCode);

    // Builds every stream's elements, the instance stream last, and the device declaration.
    bool CreateDeviceDeclaration();
    // Bytes of one vertex of stream i; the instance stream when i equals the stream count.
    u32 Stride(u32 stream) const;
    // Same streams (elements word for word) and the same instance stream.
    bool Matches(const VertexLayout* const* layouts, u32 count, const InstanceStream* instance) const;

    u32 StreamCount() const { return m_streams.Count(); }
    const VertexLayout* StreamLayout(u32 stream) const { return m_streams[stream]; }
    const InstanceStream& Instance() const { return m_instance; }
    bool HasInstanceStream() const { return m_instance.layout != nullptr; }
    s32 StandardLayout() const { return m_standardLayout; }
    D3D9::IDirect3DVertexDeclaration9* DeviceDeclaration() const { return m_device; }
    const Array<D3D9::D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

private:
    static VertexDeclaration* Make(const VertexLayout* const* layouts, u32 count, const InstanceStream* instance,
                                   s32 standardLayout, bool withDevice = true);
    VertexDeclaration() = default;
    ~VertexDeclaration();

    Array<const VertexLayout*> m_streams{MemoryTag::Mesh};
    InstanceStream m_instance;
    s32 m_standardLayout = -1;
    Array<D3D9::D3DVERTEXELEMENT9> m_elements{MemoryTag::Mesh};
    D3D9::IDirect3DVertexDeclaration9* m_device = nullptr;
};
