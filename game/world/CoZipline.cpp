/*
 * Lets one character at a time ride from a start entity to an end entity. CanInteract admits a
 * rider only while the line is idle and both ends resolve; the begun interaction forces the Zip
 * state, which queues a ZiplineAction with the line's settings. When the state has nothing left to
 * run, its think ends the interaction, and OnInteractionEnded puts the line back to Idle. A rider
 * that vanishes is caught in the Zip tick, which resets the line directly.
 */
#include "game/world/CoZipline.h"

#include "anim/data/AnimResource.h"
#include "core/Log.h"
#include "game/world/WorldObjectStates.h"
#include "game/world/ZiplineAction.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(CoZipline, CoInteraction, MemoryTag::Object, RTTICreate<CoZipline>, &CoZipline::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoZipline::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoZipline::Idle, CoZipline::BaseState, MemoryTag::Entity, RTTICreate<CoZipline::Idle>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoZipline::Zip, CoZipline::BaseState, MemoryTag::Entity, RTTICreate<CoZipline::Zip>, nullptr,
                  nullptr)

namespace
{
// ChangeTo uses the same strings, so both have to be kept in step.
const char* const kZiplineStates[] = {"CoZipline::Idle", "CoZipline::Zip"};

CoTransform* TransformOf(Entity* entity) { return entity != nullptr ? entity->GetTransform() : nullptr; }
} // namespace

CoZipline::CoZipline() { SetAllowEnemy(true); }

void CoZipline::DeclareAttributes(AttributeArray& list)
{
// Declares the tunable settings and the names of the ends. The entity references are not declared;
// they are filled by SetEnds or by the first successful name lookup.
#define ZIPLINE_AT(member) QUILL_MEMBER_POSITION(CoZipline, member)
    using PhysicsAttributes::AddMember;
    AddMember<float>(list, "Speed", ZIPLINE_AT(m_speed));
    AddMember<float>(list, "RampFraction", ZIPLINE_AT(m_rampFraction));
    AddMember<vec2>(list, "ApproachWindow", ZIPLINE_AT(m_approachWindow));
    AddMember<float>(list, "ApproachTime", ZIPLINE_AT(m_approachTime));
    AddMember<RsRef<AnimResource>>(list, "GrabAnim", ZIPLINE_AT(m_grabAnim));
    AddMember<RsRef<AnimResource>>(list, "RideAnim", ZIPLINE_AT(m_rideAnim));
    AddMember<RsRef<AnimResource>>(list, "DismountAnim", ZIPLINE_AT(m_dismountAnim));
    AddMember<Name>(list, "StartEntityName", ZIPLINE_AT(m_startEntityName));
    AddMember<Name>(list, "EndEntityName", ZIPLINE_AT(m_endEntityName));
#undef ZIPLINE_AT
}

void CoZipline::OnAttached()
{
    // Both states must be on the machine before Idle can be forced.
    WorldObjectStates::Ensure(*this, kZiplineStates);
    ChangeTo("CoZipline::Idle");
}

void CoZipline::ChangeTo(const char* stateName) { WorldObjectStates::Force(*this, Name::Intern(stateName)); }

bool CoZipline::IsIdle() const { return WorldObjectStates::IsIn(*this, Idle::StaticType()); }

bool CoZipline::IsZipping() const { return WorldObjectStates::IsIn(*this, Zip::StaticType()); }

void CoZipline::SetEnds(Entity* start, Entity* end)
{
    // A null entity empties the reference, and that end is then looked up by its name again.
    EntityRef::FromObject(start, m_startEntity);
    EntityRef::FromObject(end, m_endEntity);
}

Entity* CoZipline::ResolveEnd(EntityRef& end, const Name& name)
{
    // A live held entity wins over the name, so a changed name has no effect until that entity is
    // gone.
    if (Entity* entity = end.Get())
        return entity;
    const SimulationManager* simulation = SimulationManager::Get();
    Entity* named = simulation != nullptr && !name.IsEmpty() ? simulation->GetEntityNamed(name) : nullptr;
    // The result is kept for later calls. When nothing is found the reference is emptied, so the
    // next call searches again and an end that appears later is still picked up.
    EntityRef::FromObject(named, end);
    return named;
}

bool CoZipline::GetLine(vec3& start, vec3& end, quat& rotation)
{
    CoTransform* from = TransformOf(ResolveEnd(m_startEntity, m_startEntityName));
    CoTransform* to = TransformOf(ResolveEnd(m_endEntity, m_endEntityName));
    // Fails before anything is written, so the caller's three values are untouched when the result
    // is false. An end without a transform counts as unresolved.
    if (from == nullptr || to == nullptr)
        return false;
    start = from->GetWorldPosition();
    end = to->GetWorldPosition();
    rotation = from->GetWorldRotation();
    return true;
}

bool CoZipline::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    vec3 start, end;
    quat rotation;
    // The base class is asked first, so the ends are not looked up for a candidate it refuses. The
    // line read here is thrown away, but the resolved ends stay held for the ride.
    return CoInteraction::CanInteract(candidate, distanceSquared, forBash) && IsIdle() &&
           GetLine(start, end, rotation);
}

void CoZipline::OnInteractionRequested() { BeginInteraction(); }

void CoZipline::OnInteractionBegun() { ChangeTo("CoZipline::Zip"); }

void CoZipline::OnInteractionEnded(bool flag)
{
    (void)flag;
    // Zip::Think relies on this: it only calls EndInteraction and leaves the return to Idle to
    // this handler, whatever the flag says.
    ChangeTo("CoZipline::Idle");
}

void CoZipline::Zip::OnEnter()
{
    CoZipline* line = Line();
    vec3 start, end;
    quat rotation;
    Entity* rider = line->GetInteractor();
    // The ends are resolved again because an entity may have gone since CanInteract accepted the
    // rider.
    if (rider == nullptr || !line->GetLine(start, end, rotation))
        return; // with nothing to run, the state's think ends the interaction
    const float window[2] = {line->m_approachWindow.x, line->m_approachWindow.y};
    // Start, end and rotation are read once, on entry; this state does not read the ends again
    // during the ride.
    AddAction(new ZiplineAction(rider, line->m_grabAnim, line->m_rideAnim, line->m_dismountAnim, start, end, rotation,
                                line->m_speed, line->m_rampFraction, window, line->m_approachTime));
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: zip line ride from (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f)",
                      double(start.x), double(start.y), double(start.z), double(end.x), double(end.y), double(end.z));
}

void CoZipline::Zip::Tick(float dt)
{
    (void)dt;
    // A rider gone mid-ride leaves nobody to end the interaction with.
    CoZipline* line = Line();
    // This path does not go through EndInteraction, so it has to do both parts itself: clear the
    // interactor and force Idle. Without the second the line would stay in Zip and CanInteract
    // would refuse the next rider.
    if (line->GetInteractor() == nullptr)
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: zip line ride ended: the rider is gone");
        line->ClearInteractor();
        line->ChangeTo("CoZipline::Idle");
    }
}

void CoZipline::Zip::Think(float dt)
{
    (void)dt;
    CoZipline* line = Line();
    // The position is read before EndInteraction, while the line still has its interactor. A rider
    // without a transform only loses the log line; the interaction ends all the same.
    if (CoTransform* rider = TransformOf(line->GetInteractor()))
    {
        const vec3 at = rider->GetWorldPosition();
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: zip line ride ended at (%.2f, %.2f, %.2f)", double(at.x),
                          double(at.y), double(at.z));
    }
    line->EndInteraction();
}
