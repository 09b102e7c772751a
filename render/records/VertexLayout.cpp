/*
 * Derives a vertex's byte size from its element table: three components of type 0 and one of type
 * 8 give 12 + 4 = 16.
 */
#include "render/records/VertexLayout.h"

u32 VertexLayout::ComponentSize(u32 componentType)
{
    switch (componentType)
    {
    case 1:
    case 3:
    case 6:
    case 11:
        return 2;
    case 2:
    case 5:
    case 12:
        return 1;
    default:
        return componentType <= 12 ? 4 : 0;
    }
}

void VertexLayout::InitFromTable(u32 n, const VertexElement* table)
{
    m_elements.InitFromTable(n, table, [this] { ComputeStride(); });
}

// Replaces the old size, so repeated calls give the same result.
void VertexLayout::ComputeStride()
{
    u32 size = 0;
    for (const VertexElement& element : m_elements)
        size += element.componentCount * ComponentSize(element.componentType);
    m_size = size;
}
