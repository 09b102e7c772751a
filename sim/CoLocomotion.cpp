/*
 * Holds what an entity wants to do in moving and facing: a move vector, a speed scaler and a set
 * of competing focus requests. Requests are written into slots and named by index; SelectFocus
 * picks a winner for each of the look, head and body channels. The direction, point and turning
 * functions work from those stored winners, so a changed request counts only after the next
 * selection. Script functions at the end expose focus and speed scaling.
 */
#include "sim/CoLocomotion.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/MathUtil.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

#include <cmath>

// A null stands in the place of RTTICreate, so this type entry carries no create function.
QUILL_RTTI_DEFINE(CoLocomotion, Component, MemoryTag::Object, nullptr, &CoLocomotion::DeclareAttributes, nullptr)

namespace
{
// Optional. GetApproachSpeed subtracts the returned value, so a braking limit has to be negative
// to raise the permitted speed.
float (*s_accelerationLimitQuery)(const Entity*) = nullptr;

// One threshold for several quantities: the maximum speed, the squared length of the move vector
// and the turn angle.
constexpr float kFocusEpsilon = 0.00001f;

// Normalises in place unless shorter than the epsilon.
vec3 NormalizedOrSame(vec3 v)
{
    vec3::Normalize(v);
    return v;
}
} // namespace

CoLocomotion::CoLocomotion(float maxAngularVelocity)
    : m_maxAngularVelocity(maxAngularVelocity), m_focusEntries(MemoryTag::Container)
{
}

CoLocomotion::~CoLocomotion() = default;

void CoLocomotion::DeclareAttributes(AttributeArray& list)
{
    Attribute* turn = new ReferenceAttribute<float>("MaxAngularVelocity", false,
                                                    QUILL_MEMBER_POSITION(CoLocomotion, m_maxAngularVelocity));
    turn->SetDescription("The maximum speed with which the entity can rotate.");
    list.Add(turn);
    auto* stop = new ReferenceAttribute<float>("DecelerationMultiplier", false,
                                                    QUILL_MEMBER_POSITION(CoLocomotion, m_decelerationMultiplier));
    stop->SetDescription("The multiple of the max deceleration rate used for stopping");
    stop->SetDefault(1.0f);
    list.Add(stop);
    auto* curve = new ReferenceAttribute<float>(
        "CurveDecelerationMultiplier", false, QUILL_MEMBER_POSITION(CoLocomotion, m_curveDecelerationMultiplier));
    curve->SetDescription("The multiple of the max deceleration rate used for slowing down for curves");
    curve->SetDefault(1.0f);
    list.Add(curve);
    // Has no setter because the value is derived; AdjustSpeedScale is the way to change it.
    auto* scaler =
        new AccessorAttribute<float, CoLocomotion>("SpeedScaler", true, &CoLocomotion::GetSpeedScaler, nullptr);
    scaler->SetDefault(1.0f);
    list.Add(scaler);
}

CoLocomotion* CoLocomotion::Find(const Entity* entity)
{
    if (entity == nullptr)
        return nullptr;
    // The entity's cached slot is tried first and cast without a type check, so it must hold
    // nothing but a CoLocomotion.
    if (Component* cached = entity->GetCached(CachedComponent::Locomotion))
        return static_cast<CoLocomotion*>(cached);
    return entity->GetComponent<CoLocomotion>();
}

void CoLocomotion::SetAccelerationLimitQuery(float (*query)(const Entity* entity))
{
    s_accelerationLimitQuery = query;
}

// Caps the length at about 1 and leaves shorter vectors alone, so they can mean part speed. For
// (3, 0, 4) the squared length is 25 and the result is about (0.6, 0, 0.8).
void CoLocomotion::SetMoveVector(const vec3& v)
{
    m_moveVector = v;
    const float lengthSquared = v.LengthSquared();
    if (lengthSquared >= 1.0f)
        m_moveVector = v * FastInvSqrt(lengthSquared);
}

// Stores the speed as a fraction of the maximum: 2 out of 8 gives a vector of length 0.25 for a
// direction that can be normalised. No cap applies here, unlike in SetMoveVector.
void CoLocomotion::SetMovement(const vec3& direction, float speed)
{
    const float maxSpeed = GetMaxSpeed(1.0f);
    // A maximum below the epsilon gives a zero vector instead of a division by almost nothing.
    const float fraction = maxSpeed - kFocusEpsilon >= 0.0f ? speed / maxSpeed : 0.0f;
    m_moveVector = NormalizedOrSame(direction) * fraction;
}

// The highest speed from which braking over the distance still reaches endSpeed, by v² = end² -
// 2amd. With a limit of -8, a multiplier of 1, an end speed of 0 and 4 units to go, the square is
// 64 and the answer 8. The smaller multiplier counts. Without a query the limit is 0, and a
// non-negative end speed comes back unchanged.
float CoLocomotion::GetApproachSpeed(float distance, float endSpeed, float multiplier) const
{
    const float d = distance > 0.0f ? distance : 0.0f;
    const float m = multiplier < m_decelerationMultiplier ? multiplier : m_decelerationMultiplier;
    const float a = s_accelerationLimitQuery != nullptr ? s_accelerationLimitQuery(GetOwner()) : 0.0f;
    const float squared = endSpeed * endSpeed - 2.0f * a * m * d;
    // A positive limit could make the square negative, and the root would then be no number.
    return std::sqrt(squared > 0.0f ? squared : 0.0f);
}

// Reuses the first inactive entry before growing the array. The entry is not marked active here,
// so the caller must fill it before another slot is requested.
s32 CoLocomotion::AllocFocusSlot()
{
    for (u32 i = 0; i < m_focusEntries.Count(); ++i)
        if (m_focusEntries[i].active == 0)
            return s32(i);
    return s32(m_focusEntries.AddDefault());
}

// Writes or updates one request and hands its slot back through handle. A null target means facing
// forward, the owner itself means facing along its movement, and any other entity is followed at
// an offset given in that entity's frame.
void CoLocomotion::SetFocus(s32& handle, Entity* target, s32 channels, s32 priority, const vec3& offset)
{
    // A handle that names no entry (-1, or one kept from a locomotion since replaced) gets a slot.
    if (handle < 0 || u32(handle) >= m_focusEntries.Count())
        handle = AllocFocusSlot();
    // Taken only after the slot is settled, since adding an entry may move the array and leave an
    // earlier reference dangling.
    FocusEntry& entry = m_focusEntries[u32(handle)];
    if (target == nullptr)
    {
        entry.kind = kFocusForward;
        entry.vector = vec3();
    }
    else if (target == GetOwner())
    {
        entry.kind = kFocusMovement;
        entry.vector = vec3();
    }
    else
    {
        entry.kind = kFocusEntity;
        entry.vector = offset;
    }
    EntityRef::FromObject(target, entry.target);
    entry.channels = channels;
    entry.priority = priority;
    entry.active = 1;
}

// Requests a fixed direction for the body channel alone. Any target left in a reused slot is
// released.
void CoLocomotion::SetFocusDirection(s32& handle, const vec3& direction, s32 priority)
{
    if (handle < 0 || u32(handle) >= m_focusEntries.Count())
        handle = AllocFocusSlot();
    FocusEntry& entry = m_focusEntries[u32(handle)];
    entry.kind = kFocusDirection;
    entry.vector = NormalizedOrSame(direction);
    entry.target.Release();
    entry.channels = kFocusChannelBody;
    entry.priority = priority;
    entry.active = 1;
}

void CoLocomotion::ReleaseFocus(s32 handle)
{
    // The entry is switched off but not removed, because the other handles are indices into the
    // same array.
    if (handle >= 0 && u32(handle) < m_focusEntries.Count())
        m_focusEntries[u32(handle)].active = 0;
}

void CoLocomotion::SetHeadTrackTarget(Entity* target)
{
    if (target == nullptr)
    {
        ReleaseFocus(m_headTrackFocus);
        return;
    }
    SetFocus(m_headTrackFocus, target, kFocusChannelLook | kFocusChannelHead, kScriptFocusPriority, vec3());
}

s32 CoLocomotion::ChannelSlot(s32 channel)
{
    // Expects a single channel flag; a combination of flags matches none and gives -1. The order
    // look, head, body must agree with the array in SelectFocus, which writes the slots read
    // through here.
    return channel == kFocusChannelLook ? 0 : channel == kFocusChannelHead ? 1 : channel == kFocusChannelBody ? 2 : -1;
}

s32 CoLocomotion::GetFocusSelection(s32 channel) const
{
    const s32 slot = ChannelSlot(channel);
    return slot < 0 ? -1 : m_focusSelection[slot];
}

// Must run after requests change, before directions are read. One request can win several
// channels, as its channels field is a mask.
void CoLocomotion::SelectFocus()
{
    const s32 channels[3] = {kFocusChannelLook, kFocusChannelHead, kFocusChannelBody};
    for (u32 c = 0; c < 3; ++c)
    {
        s32 best = -1;
        s32 bestPriority = -1;
        for (u32 i = 0; i < m_focusEntries.Count(); ++i)
        {
            const FocusEntry& entry = m_focusEntries[i];
            // The strict comparison lets the lowest index win a tie: priorities 2, 5, 5 select
            // index 1. As the search starts at -1, a request with a negative priority is not
            // chosen.
            if (entry.active != 0 && (entry.channels & channels[c]) != 0 && entry.priority > bestPriority)
            {
                best = s32(i);
                bestPriority = entry.priority;
            }
        }
        m_focusSelection[c] = best;
    }
}

vec3 CoLocomotion::BodyForward() const
{
    CoTransform* transform = Component::GetTransform(this);
    return transform != nullptr ? transform->GetWorldZAxis() : vec3(0.0f, 0.0f, 1.0f);
}

vec3 CoLocomotion::OwnPosition() const
{
    CoTransform* transform = Component::GetTransform(this);
    return transform != nullptr ? transform->GetWorldPosition() : vec3();
}

// Turns the channel's winner, or the class's default kind when there is none, into a direction.
// The default kind must not be point, direction or entity, because those cases read the entry,
// which is then null.
vec3 CoLocomotion::GetFocusDirection(s32 channel)
{
    const s32 selected = GetFocusSelection(channel);
    FocusEntry* entry = selected >= 0 ? &m_focusEntries[u32(selected)] : nullptr;
    const s32 kind = entry != nullptr ? entry->kind : GetDefaultFocusKind(channel);
    vec3 direction;
    switch (kind)
    {
    case kFocusMovement:
        // Standing still defines no heading. Below a squared length of 0.00001, a length of
        // roughly 0.003, the body's own forward is used.
        direction = m_moveVector.LengthSquared() >= kFocusEpsilon ? m_moveVector : BodyForward();
        break;
    case kFocusPoint:
        direction = entry->vector - OwnPosition();
        break;
    case kFocusDirection:
        direction = entry->vector;
        break;
    case kFocusEntity:
    {
        // A target that is gone or has no transform defines no direction: keep facing forward.
        Entity* target = entry->target.Get();
        CoTransform* transform = target != nullptr ? target->GetTransform() : nullptr;
        if (transform == nullptr)
        {
            direction = BodyForward();
            break;
        }
        // The offset turns with the target, so it keeps marking the same spot on it.
        direction = transform->GetWorldPosition() + quat::Rotate(transform->GetWorldRotation(), entry->vector) -
                    OwnPosition();
        break;
    }
    default:
        direction = BodyForward();
        break;
    }
    // The body only turns about the vertical, so height is removed before normalising; a target on
    // a ledge does not tilt it.
    if (channel == kFocusChannelBody)
        direction.y = 0.0f;
    return NormalizedOrSame(direction);
}

// Gives the real position for a point or entity winner. For the other kinds, or a target without a
// transform, it takes a point 10 units along the look direction.
vec3 CoLocomotion::GetFocusPoint()
{
    const s32 selected = GetFocusSelection(kFocusChannelLook);
    if (selected >= 0)
    {
        FocusEntry& entry = m_focusEntries[u32(selected)];
        if (entry.kind == kFocusPoint)
            return entry.vector;
        if (entry.kind == kFocusEntity)
        {
            Entity* target = entry.target.Get();
            if (CoTransform* transform = target != nullptr ? target->GetTransform() : nullptr)
                return transform->GetWorldPosition() + quat::Rotate(transform->GetWorldRotation(), entry.vector);
        }
    }
    return OwnPosition() + GetFocusDirection(kFocusChannelLook) * 10.0f;
}

// Turns the rotation about the vertical towards the body focus, by at most the angular speed times
// dt. With a maximum of 3 and dt of 0.1, a needed turn of 1 becomes 0.3 and the rest is left for
// later calls. The angle is written even when the result is false.
bool CoLocomotion::TurnTowardFocus(float& angle, float dt, quat& rotation)
{
    const vec3 focus = GetFocusDirection(kFocusChannelBody);
    vec3 current = quat::GetZAxis(rotation);
    current.y = 0.0f;
    float turn = vec3::AngleAroundAxis(focus, vec3(0.0f, 1.0f, 0.0f), current);
    const float limit = m_maxAngularVelocity * dt;
    if (turn > limit)
        turn = limit;
    if (turn < -limit)
        turn = -limit;
    angle = turn;
    if (std::fabs(turn) < kFocusEpsilon)
        return false;
    rotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), turn) * rotation;
    // Repeated products drift away from unit length, so the result is normalised on each turn.
    quat::Normalize(rotation);
    return true;
}

// The unclamped sum is kept and only the result is clamped, so that paired changes cancel. With
// limits 0.5 and 2 and a request of 1, adding 3 gives a request of 4 and a scaler of 2; taking 3
// away returns both to 1.
void CoLocomotion::AdjustSpeedScale(float delta)
{
    m_speedScaleRequest += delta;
    const float low = m_speedScaleRequest > m_speedScaleMin ? m_speedScaleRequest : m_speedScaleMin;
    m_speedScaler = low < m_speedScaleMax ? low : m_speedScaleMax;
}

namespace
{
// The entity of an argument (object or name); null when missing.
Entity* LocomotionEntityArg(lua_State* state, int index)
{
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

// (entity, target or nil): the entity's locomotion and the target; null without a locomotion.
CoLocomotion* FocusArgs(lua_State* state, Entity*& target)
{
    // Both arguments are required, so a script has to pass nil explicitly to name no target.
    if (lua_gettop(state) != 2)
        return nullptr;
    Entity* entity = LocomotionEntityArg(state, 1);
    target = lua_isnil(state, 2) ? nullptr : LocomotionEntityArg(state, 2);
    return CoLocomotion::Find(entity);
}

// Starts from -1, so each call takes a slot of its own. The script must keep the returned number
// and pass it to ReleaseFocus, or the request goes on competing.
int ScriptSetFocus(lua_State* state)
{
    Entity* target = nullptr;
    CoLocomotion* locomotion = FocusArgs(state, target);
    if (locomotion == nullptr)
        return 0;
    s32 handle = -1;
    locomotion->SetFocus(handle, target, CoLocomotion::kFocusChannelBody, CoLocomotion::kScriptFocusPriority, vec3());
    lua_pushnumber(state, double(handle));
    return 1;
}

// (entity, target or nil): the head follows the target; nil lets it look as before. A target that
// is no entity changes nothing.
int ScriptSetHeadTrackTarget(lua_State* state)
{
    Entity* target = nullptr;
    CoLocomotion* locomotion = FocusArgs(state, target);
    if (locomotion != nullptr && (target != nullptr || lua_isnil(state, 2)))
        locomotion->SetHeadTrackTarget(target);
    return 0;
}

int ScriptReleaseFocus(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = LocomotionEntityArg(state, 1);
    // Starts at -1, which ReleaseFocus ignores because it names no entry.
    float handle = -1.0f;
    Lua::ToNumberArg(2, state, handle);
    if (CoLocomotion* locomotion = CoLocomotion::Find(entity))
        locomotion->ReleaseFocus(s32(handle));
    return 0;
}

int ScriptGetSpeedScaler(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = LocomotionEntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    CoLocomotion* locomotion = CoLocomotion::Find(entity);
    // An entity without a locomotion reports 0, while a missing entity returns no value at all.
    lua_pushnumber(state, locomotion != nullptr ? double(locomotion->GetSpeedScaler()) : 0.0);
    return 1;
}

int ScriptAdjustSpeedScaler(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = LocomotionEntityArg(state, 1);
    float delta = 0.0f;
    Lua::ToNumberArg(2, state, delta);
    // The request accumulates: one delta that is no finite number would hold it for good.
    if (!std::isfinite(delta))
        return 0;
    if (CoLocomotion* locomotion = CoLocomotion::Find(entity))
        locomotion->AdjustSpeedScale(delta);
    return 0;
}

const ScriptFunctionEntry kLocomotionGame[] = {
    {"SetFocus", &ScriptSetFocus},
    {"ReleaseFocus", &ScriptReleaseFocus},
    {"SetHeadTrackTarget", &ScriptSetHeadTrackTarget},
    {"GetLocomotionSpeedScaler", &ScriptGetSpeedScaler},
    {"AdjustLocomotionSpeedScaler", &ScriptAdjustSpeedScaler},
};
} // namespace

void CoLocomotion::RegisterScriptFunctions()
{
    // A repeated call returns early, so the functions are not appended to the library twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kLocomotionGame);
}
