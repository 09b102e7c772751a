#include "nav/RouteStep.h"

#include "core/Memory.h"

#include <new>

Route* NewRoute()
{
    void* block = Memory::Alloc(sizeof(Route), MemoryTag::HLG);
    return block ? new (block) Route(MemoryTag::HLG) : nullptr;
}

RouteStep* AddRouteStep(Route& route)
{
    void* block = Memory::Alloc(sizeof(RouteStep), MemoryTag::HLG);
    RouteStep* step = block ? new (block) RouteStep : nullptr;
    if (step)
        route.Add(step);
    return step;
}

void FreeRoute(Route* route)
{
    if (!route)
        return;
    for (RouteStep* step : *route)
    {
        if (!step)
            continue;
        step->~RouteStep();
        Memory::Free(step);
    }
    route->~Route();
    Memory::Free(route);
}
