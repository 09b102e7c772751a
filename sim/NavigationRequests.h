#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class Entity;
class Message;
class RTTIType;

// What the movement actions ask of an entity's navigation component, which comes later in the
// build order. The game layer registers an implementation over the navigation layer at start-up;
// without one no entity can navigate. Tolerances of -1 take the component's defaults; the options
// are handed on unchanged. Simulation thread.
class INavigationRequests
{
public:
    virtual ~INavigationRequests() = default;

    virtual bool HasNavigation(Entity* entity) = 0;
    // The configuration's switch that turns path finding off.
    virtual bool IsPathFindingDisabled() = 0;
    // Ends the current request, which reports its end to the entity.
    virtual void Stop(Entity* entity) = 0;
    virtual void MoveToPoint(Entity* entity, const vec3& point, float tolerance, float innerTolerance, bool firstOption,
                             bool secondOption, bool straightLine) = 0;
    virtual void MoveToEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption, float tolerance,
                              float innerTolerance, bool firstOption, bool straightLine) = 0;
    virtual void PathToPoint(Entity* entity, const vec3& point, float tolerance, float innerTolerance) = 0;
    virtual void PathToEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption, float tolerance,
                              float innerTolerance, bool firstOption) = 0;
    virtual void FollowEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption, float tolerance,
                              float innerTolerance, bool straightLine) = 0;
    // True, with its result (0 for success), when the message reports the end of a request.
    virtual bool ReadNavigationEnd(const Message& message, s32& result) = 0;
    // The navigation component's class, for callers that give an entity one for a while; null
    // when nothing can navigate.
    virtual const RTTIType* GetNavigationClass() = 0;
    // While the scripted-move flag is set, a path move leaves the entity's interaction and its
    // controller's activity alone (a cutscene walks the entity).
    virtual void SetScriptedMove(Entity* entity, bool on) = 0;
};

namespace NavigationRequests
{
// Never null: answers "no navigation" until the game registers its implementation.
INavigationRequests& Get();
void Set(INavigationRequests* requests);
} // namespace NavigationRequests
