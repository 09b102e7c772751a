#pragma once

#include "core/Array.h"
#include "core/Types.h"

class VertexDeclaration;
class VertexLayout;
struct Dx11VertexBuffer;
struct VertexElement;

// A vertex declaration of the Direct3D 11 build: the layout of each vertex stream and an optional
// per-instance stream. No device object belongs to it; the input layout comes from the shader
// (Dx11InputLayoutCache).
struct Dx11VertexDeclaration
{
    struct InstanceStream
    {
        const VertexLayout* layout = nullptr;
        u32 value = 0;
    };

    Array<const VertexLayout*> streams{MemoryTag::Mesh};
    InstanceStream instance;
    s32 vertexType = -1; // the vertex type of a standard declaration, else -1
    VertexLayout* ownLayout = nullptr; // the layout of a declaration made from elements
    // The device-independent record of the same streams that the rendering core holds.
    VertexDeclaration* record = nullptr;
};

// The graphics manager's vertex declarations: each asked for once and kept (an equal one is
// handed out again) until the manager goes. Null for a stream of no known vertex type.
class Dx11VertexDeclarations final
{
public:
    Dx11VertexDeclarations() = default;
    ~Dx11VertexDeclarations();
    Dx11VertexDeclarations(const Dx11VertexDeclarations&) = delete;
    Dx11VertexDeclarations& operator=(const Dx11VertexDeclarations&) = delete;

    // The one-stream declaration of a vertex type.
    const Dx11VertexDeclaration* ForType(u32 vertexType);
    const Dx11VertexDeclaration* ForBuffers(const Dx11VertexBuffer* const* buffers, u32 count,
                                            const Dx11VertexDeclaration::InstanceStream* instance);
    const Dx11VertexDeclaration* ForTypes(const u32* vertexTypes, u32 count,
                                          const Dx11VertexDeclaration::InstanceStream* instance);
    // A one-stream declaration of these elements, found among the manager's or made; null for
    // no elements.
    const Dx11VertexDeclaration* ForElements(const VertexElement* elements, u32 count);
    // A declaration of these stream layouts, found or made; null for a missing layout.
    const Dx11VertexDeclaration* ForLayouts(const VertexLayout* const* layouts, u32 count,
                                            const Dx11VertexDeclaration::InstanceStream* instance);
    // The declaration whose record the core holds; null for a record of no declaration of these.
    const Dx11VertexDeclaration* ForRecord(const VertexDeclaration* record) const;
    u32 Count() const { return m_declarations.Count(); }

private:
    const Dx11VertexDeclaration* Find(const VertexLayout* const* layouts, u32 count,
                                      const Dx11VertexDeclaration::InstanceStream* instance, s32 vertexType) const;
    const Dx11VertexDeclaration* Make(const VertexLayout* const* layouts, u32 count,
                                      const Dx11VertexDeclaration::InstanceStream* instance, s32 vertexType,
                                      VertexLayout* ownLayout);

    Array<Dx11VertexDeclaration*> m_declarations{MemoryTag::Mesh};
};
