/*
 * Answers height and slope queries for path cells from a collision height field, whose calls take
 * the column before the row.
 */
#include "nav/GroundHeightSource.h"

#include "physics/HeightfieldShape.h"

float GroundHeightSource::CellHeight(s32 row, s32 column) const
{
    return m_field.GetCellAverageHeight(column, row);
}

float GroundHeightSource::CellNormalY(s32 row, s32 column) const
{
    return m_field.GetCellSlopeCosine(column, row);
}

s32 GroundHeightSource::ColumnCount() const
{
    return m_field.GetBlockWidth();
}

s32 GroundHeightSource::RowCount() const
{
    return m_field.GetBlockLength();
}
