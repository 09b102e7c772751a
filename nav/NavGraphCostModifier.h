#pragma once

#include "core/Types.h"

class NavigationGraph;

// What one agent pays to enter a node and to take a step out of it. The same graph serves
// agents of different widths through different modifiers. Costs are in step units: one straight
// step of one world unit costs 16384.
class NavGraphCostModifier
{
public:
    virtual ~NavGraphCostModifier() = default;
    // False when the agent may not enter the node; outCost is then left alone.
    virtual bool NodeCost(const NavigationGraph& graph, u32 node, s32& outCost) const = 0;
    // The step out of `node` in direction `dir`; false when the agent may not take it.
    virtual bool EdgeCost(const NavigationGraph& graph, u32 dir, u32 node, s32& outCost) const = 0;
    // A new copy; the caller owns it.
    virtual NavGraphCostModifier* Clone() const = 0;
};
