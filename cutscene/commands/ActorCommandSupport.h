#pragma once

#include "core/Name.h"
#include "core/Types.h"

class Action;
class CoTransform;
class CutsceneCommand;
class Entity;

// Steps the actor commands share.

// Tells the actor's secondary-motion simulation that its pose jumped: its settle counter is
// raised to at least `count` (never lowered). Nothing without a simulation.
void RaiseActorSettleCounter(Entity* actor, s32 count);

// The live entity of that name in the actor's world, or null.
Entity* FindLocator(const Entity* actor, const Name& name);

// The transform of a live entity, brought up to date; null for none.
CoTransform* LiveTransform(Entity* entity);

// Appends the action to the action list of the current state of the actor's action queue (one
// added for the command's life when the actor has none). With `startNow` the queue and its
// machine are stepped with dt 0, so that the action begins in this step. False, with the action
// deleted, when the actor has no queue.
bool QueueActorAction(CutsceneCommand& command, Entity* actor, Action* action, bool startNow);
