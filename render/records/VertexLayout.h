#pragma once

#include "core/Array.h"
#include "core/Types.h"

// One element of a vertex layout: four 32-bit fields. Only the component type and count are
// read here; the first two fields belong to the device code that binds the layout.
struct VertexElement
{
    u32 word0 = 0;
    u32 word1 = 0;
    u32 componentType = 0;
    u32 componentCount = 0;
};

// The elements of one vertex format and the vertex size in bytes that they add up to.
class VertexLayout final
{
public:
    // Bytes of one component of the given type: 2 for types 1, 3, 6 and 11; 1 for types 2, 5
    // and 12; 4 for the other types up to 12; 0 above 12.
    static u32 ComponentSize(u32 componentType);

    // Copies n elements from a static table (storage of tag "Mesh"), then computes the size.
    void InitFromTable(u32 n, const VertexElement* table);

    // The stride becomes the sum over the elements of count x component size.
    void ComputeStride();

    const Array<VertexElement>& Elements() const { return m_elements; }
    u32 Size() const { return m_size; }

private:
    Array<VertexElement> m_elements{MemoryTag::Mesh};
    u32 m_size = 0;
};
