#pragma once

#include "nav/TerrainGraph.h"

class LWSampledHeightFieldShape;

// The heights of a path tile's cells read from its terrain tile's collision height field: a cell
// (row, column) of the path tile is the field's cell at the same place, so the graphs walk the
// ground the characters stand on. The field is borrowed; it outlives the tile's registration.
class GroundHeightSource final : public NavHeightSource
{
public:
    explicit GroundHeightSource(const LWSampledHeightFieldShape& field) : m_field(field) {}

    float CellHeight(s32 row, s32 column) const override;
    float CellNormalY(s32 row, s32 column) const override;
    s32 ColumnCount() const override;
    s32 RowCount() const override;

    const LWSampledHeightFieldShape& GetField() const { return m_field; }

private:
    const LWSampledHeightFieldShape& m_field;
};
