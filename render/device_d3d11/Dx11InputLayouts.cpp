/*
 * Turns a vertex type and a shader's input signature into a Direct3D 11 input layout, and keeps
 * each one made so that the same pair gets the same object again. Get flattens the signature to
 * bytes and searches the entries for a match; on a miss it has the vertex type described as an
 * element array and asks the device for a layout. The entries own their layouts until Release, so
 * a pointer handed out must not be used after that.
 */
#include "render/device_d3d11/Dx11InputLayouts.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/records/VertexFormats.h"

#include <cstring>
#include <new>

using namespace D3D11;

namespace
{
constexpr u32 kDescriptionBytes = 9;
constexpr u32 kFallbackFormat = 6; // R32G32B32_FLOAT

// DXGI formats by data type (rows 0 to 12) and component count 1 to 4.
constexpr u32 kFormats[13][4] = {
    {41, 16, 6, 2},  // 32-bit float
    {6, 34, 6, 10},  // 16-bit float
    {6, 6, 6, 6},    // (none)
    {6, 38, 6, 14},  // 16-bit signed
    {6, 6, 6, 6},    // (none)
    {6, 6, 6, 30},   // 8-bit unsigned
    {6, 36, 6, 12},  // 16-bit unsigned
    {42, 6, 6, 6},   // 32-bit unsigned
    {87, 87, 87, 87}, // packed colour
    {23, 23, 23, 23}, // packed 10:10:10:2
    {26, 26, 26, 26}, // packed 11:11:10 float
    {6, 37, 6, 13},  // 16-bit signed normalised
    {6, 6, 6, 28},   // 8-bit unsigned normalised
};
} // namespace

// The names are string literals, so the element descriptions can hold the bare pointers without
// copying or freeing them.
const char* Dx11InputLayoutCache::SemanticName(u32 usageCode)
{
    switch (usageCode)
    {
    case 1: return "POSITION";
    case 2: return "COLOR";
    case 3: return "NORMAL";
    case 4: return "TANGENT";
    case 5: return "TEXCOORD";
    case 6: return "BLENDINDICES";
    case 7: return "BLENDWEIGHT";
    case 8: return "BINORMAL";
    case 11: return "POSITIONT";
    default: return "";
    }
}

u32 Dx11InputLayoutCache::ElementFormat(u32 dataType, u32 components)
{
    // Data type 12 is the last row. The component count must be at least 1 because it is lowered
    // by one to pick the column: type 0 with 2 components reads row 0, column 1, which is 16.
    if (dataType > 12 || components < 1 || components > 4)
        return kFallbackFormat;
    return kFormats[dataType][components - 1];
}

bool Dx11InputLayoutCache::DescribeVertexType(u32 vertexType, Array<D3D11_INPUT_ELEMENT_DESC>& out)
{
    // Emptied before the lookup, so an unknown vertex type returns false with no stale elements in
    // the array.
    out.Resize(0);
    // The standard declaration of a vertex type has the type's layout as its one stream.
    const VertexLayout* layout = VertexFormats::Get(vertexType);
    if (!layout)
        return false;
    const u32 stream = 0;
    u32 offset = 0;
    for (const VertexElement& element : layout->Elements())
    {
        D3D11_INPUT_ELEMENT_DESC desc;
        desc.SemanticName = SemanticName(element.word0);
        desc.SemanticIndex = element.word1;
        desc.Format = ElementFormat(element.componentType, element.componentCount);
        desc.InputSlot = stream;
        desc.AlignedByteOffset = offset;
        // Binormal elements carry per-instance data in this build.
        const bool instance = element.word0 == VertexFormats::kBinormal;
        desc.InputSlotClass = instance ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA;
        // Direct3D requires a step rate of 0 for per-vertex data; 1 moves on to the next element
        // with every instance.
        desc.InstanceDataStepRate = instance ? 1 : 0;
        out.Add(desc);
        // Elements are packed without padding: three components of 4 bytes at offset 0 put the
        // next element at 12.
        offset += VertexLayout::ComponentSize(element.componentType) * element.componentCount;
    }
    return true;
}

void Dx11InputLayoutCache::Flatten(const Dx11InputSignature& signature, Array<u8>& out)
{
    out.Resize(0);
    for (u32 i = 0; i < signature.count; ++i)
    {
        const Dx11InputSignature::Element& element = signature.elements[i];
        const char* name = element.semantic ? element.semantic : "";
        // The terminating zero is copied too, so it marks where the name ends and the nine
        // description bytes begin.
        out.AppendRange(reinterpret_cast<const u8*>(name), u32(std::strlen(name)) + 1);
        static const u8 kNone[kDescriptionBytes] = {};
        out.AppendRange(element.description ? element.description : kNone, kDescriptionBytes);
    }
}

// The caller gets no reference of its own. On a match neither the device nor the bytecode is used.
ID3D11InputLayout* Dx11InputLayoutCache::Get(ID3D11Device* device, u32 vertexType,
                                             const Dx11InputSignature& signature, const void* bytecode,
                                             u64 bytecodeSize)
{
    Array<u8> flat(MemoryTag::Graphics);
    Flatten(signature, flat);
    for (const Entry* entry : m_entries)
        if (entry->layout && entry->vertexType == vertexType && entry->elementCount == signature.count &&
            entry->signature.Count() == flat.Count() &&
            (flat.IsEmpty() || std::memcmp(entry->signature.Data(), flat.Data(), flat.Count()) == 0))
            return entry->layout;

    void* block = Memory::Alloc(sizeof(Entry), MemoryTag::Graphics);
    if (!block)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
        return nullptr;
    }
    Entry* entry = new (block) Entry();
    entry->vertexType = vertexType;
    entry->signature = flat;
    entry->elementCount = signature.count;

    Array<D3D11_INPUT_ELEMENT_DESC> elements(MemoryTag::Graphics);
    // The result is dropped because the layout pointer tells the outcome: it stays null when a
    // condition fails or the device refuses.
    if (device && DescribeVertexType(vertexType, elements) && !elements.IsEmpty())
        (void)device->CreateInputLayout(elements.Data(), elements.Count(), bytecode, std::size_t(bytecodeSize),
                                        &entry->layout);
    if (!entry->layout)
    {
        // Nothing to hand out again: kept, it would only lengthen every later search.
        entry->~Entry();
        Memory::Free(entry);
        return nullptr;
    }
    m_entries.Add(entry);
    return entry->layout;
}

void Dx11InputLayoutCache::Release()
{
    for (Entry* entry : m_entries)
    {
        // The entry was built by placement new in a Memory block, so its destructor is run by hand
        // before the block is freed.
        if (entry->layout)
            entry->layout->Release();
        entry->~Entry();
        Memory::Free(entry);
    }
    // The array still holds pointers to the freed entries here, and a later Get would search them.
    m_entries.Free();
}
