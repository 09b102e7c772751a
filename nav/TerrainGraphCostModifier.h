#pragma once

#include "nav/NavGraphCostModifier.h"

// The terrain form of a cost modifier: a radius and a falloff distance turned into a table
// indexed by a cell's clearance. Clearances below ceil(radius) are refused; from there the extra
// cost falls from 131072 toward 0 as the clearance approaches the falloff.
class TerrainGraphCostModifier final : public NavGraphCostModifier
{
public:
    static constexpr u32 kTableSize = 32;

    TerrainGraphCostModifier(float radius, float falloff);

    // The modifier every terrain graph's own NodeCost and every new terrain search use
    // (radius 0, falloff 8), and the one the patches price their border tables with (radius 1,
    // falloff 8). Both live for the whole program.
    static const TerrainGraphCostModifier& Default();
    static const TerrainGraphCostModifier& BorderDefault();

    // Base cost of a cell's ground class (cell bits 5-6).
    static s32 ClassCost(u32 groundClass);

    bool NodeCost(const NavigationGraph& graph, u32 node, s32& outCost) const override;
    bool EdgeCost(const NavigationGraph& graph, u32 dir, u32 node, s32& outCost) const override;
    NavGraphCostModifier* Clone() const override;

    // Class cost plus clearance cost of a cell byte; false when the cell is refused or blocked.
    bool CellCost(u8 cell, s32& outCost) const;

    u32 GetFirstUsableClearance() const { return m_firstUsable; }
    u32 GetFalloffEnd() const { return m_falloffEnd; }
    float GetRadius() const { return m_radius; }
    float GetFalloff() const { return m_falloff; }
    s32 TableEntry(u32 clearance) const { return m_table[clearance]; }

private:
    u32 m_firstUsable;
    u32 m_falloffEnd;
    float m_radius;
    float m_falloff;
    s32 m_table[kTableSize];
};
