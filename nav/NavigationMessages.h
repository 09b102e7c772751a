#pragma once

#include "core/Types.h"
#include "reflection/RTTIObject.h"

class Entity;

enum class NavResult : s32
{
    Succeeded = 0, // the goal was reached within the tolerance
    Failed = 1,    // the movement ended short of the goal, or the target vanished
    Cancelled = 2, // a new request, a stop, a lost target, a failed path or the detachment ended it
};

// The end of a navigation request, delivered to the navigating entity.
class NavigationEndMessage final : public Message
{
    QUILL_RTTI(NavigationEndMessage)
public:
    NavigationEndMessage() = default;
    explicit NavigationEndMessage(NavResult result) : Result(s32(result)) {}
    NavResult GetResult() const { return NavResult(Result); }
    static void Send(Entity* entity, NavResult result);

    s32 Result = 0;

private:
    static void DeclareAttributes(AttributeArray& list);
};

// The entity can get back to walkable ground neither by walking nor by teleporting.
class StuckEntityMessage final : public Message
{
    QUILL_RTTI(StuckEntityMessage)
};

// A turn-to action ended; no navigation component handles it.
class UpdateFormationMessage final : public Message
{
    QUILL_RTTI(UpdateFormationMessage)
};
