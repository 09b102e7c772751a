#pragma once

#include "core/Array.h"
#include "core/Types.h"

namespace D3D11
{
class ID3D11Device;
class ID3D11InputLayout;
struct D3D11_INPUT_ELEMENT_DESC;
} // namespace D3D11

// A vertex shader's input signature: per element its semantic name and nine bytes that describe
// it. Borrowed from the shader pack for the call.
struct Dx11InputSignature
{
    struct Element
    {
        const char* semantic = "";
        const u8* description = nullptr; // nine bytes
    };
    const Element* elements = nullptr;
    u32 count = 0;
};

// The input layouts of the Direct3D 11 device: one per vertex type and input signature, made
// from the vertex type's standard declaration the first time a shader with that signature asks.
// Filled while the shader packs load; released with them.
class Dx11InputLayoutCache final
{
public:
    Dx11InputLayoutCache() = default;
    ~Dx11InputLayoutCache() { Release(); }
    Dx11InputLayoutCache(const Dx11InputLayoutCache&) = delete;
    Dx11InputLayoutCache& operator=(const Dx11InputLayoutCache&) = delete;

    // The cached layout for the pair, else a new one (the signature is copied); null when the
    // device refuses it (nothing is kept, so a later request tries again).
    D3D11::ID3D11InputLayout* Get(D3D11::ID3D11Device* device, u32 vertexType, const Dx11InputSignature& signature,
                                  const void* bytecode, u64 bytecodeSize);
    // Releases every layout and empties the cache.
    void Release();
    u32 Count() const { return m_entries.Count(); }

    // The element descriptions of a vertex type's standard declaration (semantic names are
    // static strings); false for a type without a layout.
    static bool DescribeVertexType(u32 vertexType, Array<D3D11::D3D11_INPUT_ELEMENT_DESC>& out);
    // "POSITION" ... "POSITIONT" by usage code; "" for a code without a name.
    static const char* SemanticName(u32 usageCode);
    // The DXGI format of a data type with n components (R32G32B32_FLOAT where there is none).
    static u32 ElementFormat(u32 dataType, u32 components);

private:
    struct Entry
    {
        u32 vertexType = 0;
        // Per element: the semantic name, its zero, then the nine bytes.
        Array<u8> signature{MemoryTag::Graphics};
        u32 elementCount = 0;
        D3D11::ID3D11InputLayout* layout = nullptr;
    };
    static void Flatten(const Dx11InputSignature& signature, Array<u8>& out);

    Array<Entry*> m_entries{MemoryTag::Graphics};
};
