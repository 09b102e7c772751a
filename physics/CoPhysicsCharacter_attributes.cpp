/*
 * Publishes the character component to reflected data and to Lua. Tuning values are listed under
 * string names, some bound straight to a member and others routed through a getter and setter so
 * that a write can do more than store. The nested phantom record lists its own fields in the same
 * way and then serves as the element type of an array attribute. The two script functions share
 * one argument resolver and do nothing when it yields no character. A run-once registration step
 * touches the state types, names the movement styles and adds the script functions.
 */
#include "physics/CoPhysicsCharacter.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "sim/Entity.h"

#include <lua.hpp>

namespace
{
// The character of the entity at argument 1 of a two-argument call; null for any other count,
// nil, or an entity without a character component.
CoPhysicsCharacter* ScriptCharacterArg(lua_State* state)
{
    // An explicit nil still counts as an argument, so a call with (entity, nil) passes this test
    // while one with (entity) alone does not.
    if (lua_gettop(state) != 2)
        return nullptr;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    // The kind check is what makes the downcast below valid: a rigid body component is a CoPhysics
    // too, and must not be handled as a character.
    if (physics == nullptr || !RTTIType::IsKindOf(physics->GetType(), CoPhysicsCharacter::StaticType()))
        return nullptr;
    return static_cast<CoPhysicsCharacter*>(physics);
}

// SetToPhysUnmoving(entity, flag): a true flag holds the character still, a false one (or nil)
// lets it fall from the air state.
int ScriptSetToPhysUnmoving(lua_State* state)
{
    // Lua treats nil and false alone as false, so passing the number 0 here holds the character
    // still.
    CoPhysicsCharacter* character = ScriptCharacterArg(state);
    if (character != nullptr)
        character->ForceState(lua_toboolean(state, 2) ? CoPhysicsCharacter::PhysUnmoving::StaticType()
                                                      : CoPhysicsCharacter::PhysInAir::StaticType());
    // Zero is the number of Lua results, so a script cannot tell an ignored call from one that
    // took effect.
    return 0;
}

// Follows the same argument rules as the function above; a nil flag turns teammate collision back
// on.
int ScriptSetTeammateCollisionDisabled(lua_State* state)
{
    CoPhysicsCharacter* character = ScriptCharacterArg(state);
    if (character != nullptr)
        character->SetTeammateCollisionDisabled(lua_toboolean(state, 2) != 0);
    return 0;
}

} // namespace

// Appends to a variable called `list`, so it works only where one is in scope. The attribute
// string is separate from the member, which can be renamed without changing the name that data
// uses.
#define QUILL_PHANTOM_FIELD(Type, name, member)                                                                        \
    PhysicsAttributes::AddMember<Type>(list, name, QUILL_MEMBER_POSITION(CoPhysicsCharacter::ExtraPhantom, member))

void CoPhysicsCharacter::ExtraPhantom::DeclareAttributes(AttributeArray& list)
{
    QUILL_PHANTOM_FIELD(Name, "AttachJoint", attachJoint);
    QUILL_PHANTOM_FIELD(vec3, "AttachOffset", attachOffset);
    QUILL_PHANTOM_FIELD(quat, "AttachRotation", attachRotation);
    QUILL_PHANTOM_FIELD(Capsule, "Capsule", capsule);
    QUILL_PHANTOM_FIELD(CollisionLayer, "CollisionLayer", collisionLayer);
}
#undef QUILL_PHANTOM_FIELD
QUILL_RECORD_DEFINE(CoPhysicsCharacter::ExtraPhantom, &CoPhysicsCharacter::ExtraPhantom::DeclareAttributes)

#define QUILL_CHARACTER_MEMBER(Type, name, member, ...)                                                                \
    PhysicsAttributes::AddMember<Type>(list, name, QUILL_MEMBER_POSITION(CoPhysicsCharacter, member), ##__VA_ARGS__)

void CoPhysicsCharacter::DeclareAttributes(AttributeArray& list)
{
    using Self = CoPhysicsCharacter;
    // Attributes added with an accessor run setter code on a write. Those bound to a member are
    // stored in place, so a new value counts from the next time something reads that member.
    PhysicsAttributes::AddAccessor<float, Self>(list, "MaxGroundSpeed", &Self::GetMaxGroundSpeedAttr,
                                                &Self::SetMaxGroundSpeedAttr, "Maximum ground speed for character.");
    PhysicsAttributes::AddAccessor<float, Self>(list, "MaxAirSpeed", &Self::GetMaxAirSpeedAttr,
                                                &Self::SetMaxAirSpeedAttr, "Maximum air speed for character.");
    QUILL_CHARACTER_MEMBER(float, "CapsuleHeight", m_capsuleHeight);
    QUILL_CHARACTER_MEMBER(float, "CapsuleRadius", m_capsuleRadius);
    PhysicsAttributes::AddAccessor<float, Self>(list, "Mass", &Self::GetMassAttr, &Self::SetMassAttr);
    PhysicsAttributes::AddAccessor<float, Self>(list, "Strength", &Self::GetStrengthAttr, &Self::SetStrengthAttr);
    PhysicsAttributes::AddAccessor<float, Self>(list, "ResistStrength", &Self::GetResistStrengthAttr,
                                                &Self::SetResistStrengthAttr);
    QUILL_CHARACTER_MEMBER(vec3, "ExtraGravity", m_extraGravity);
    QUILL_CHARACTER_MEMBER(bool, "Immovable", m_immovable);
    QUILL_CHARACTER_MEMBER(float, "ImmovableThreshold", m_immovableThreshold);
    QUILL_CHARACTER_MEMBER(float, "KeepDistance", m_keepDistance);
    // A slope of 45 degrees is written as about 0.785.
    QUILL_CHARACTER_MEMBER(float, "MaxSlope", m_maxSlope,
                           "Max slope a character can stand on, in radians from horizontal");
    QUILL_CHARACTER_MEMBER(float, "MaxDescent", m_maxDescent);
    PhysicsAttributes::AddAccessor<bool, Self>(
        list, "TeammateCollisionDisabled", &Self::GetTeammateCollisionDisabledAttr,
        &Self::SetTeammateCollisionDisabledAttr,
        "If true, character will not collide with other teammates that also have this flag set.");
    // The element type is the record defined above, so each array entry carries the five phantom
    // fields.
    QUILL_CHARACTER_MEMBER(Array<ExtraPhantom>, "ExtraPhantoms", m_extraPhantoms);
    QUILL_CHARACTER_MEMBER(float, "PushStrength", m_pushStrength);
    QUILL_CHARACTER_MEMBER(float, "MinPushStrength", m_minPushStrength);
    QUILL_CHARACTER_MEMBER(Name, "InitialState", m_initialState,
                           "Physics state to start in; a useful value is 'CoPhysicsCharacter::PhysUnmoving'");
    QUILL_CHARACTER_MEMBER(float, "MaxSafeFallingDistance", m_maxSafeFallingDistance);
    QUILL_CHARACTER_MEMBER(float, "FallDamageRate", m_fallDamageRate);
    QUILL_CHARACTER_MEMBER(vec3, "ExtraFallingGravity", m_extraFallingGravity);
    PhysicsAttributes::AddAccessor<CharacterMovementStyle, Self>(list, "MovementStyle", &Self::GetMovementStyleAttr,
                                                                 &Self::SetMovementStyleAttr,
                                                                 "Use higher-quality physics; suitable for players");
}
#undef QUILL_CHARACTER_MEMBER

// Answers from the live controller, not from m_movementStyle. With no controller it reports
// kCMS_Standard, even if another style has been stored and is waiting.
CharacterMovementStyle CoPhysicsCharacter::GetMovementStyleAttr() const
{
    return m_body.controller != nullptr ? CharacterMovementStyle(m_body.controller->mode) : kCMS_Standard;
}

// The controller takes the style at once (with its margins); before attach it waits for it.
void CoPhysicsCharacter::SetMovementStyleAttr(const CharacterMovementStyle& style)
{
    m_movementStyle = style;
    if (m_body.controller != nullptr)
        m_body.controller->SetMode(style);
}

// The flag is set before the work, so a repeated or nested call returns at once and no name or
// script function is added twice.
void CoPhysicsCharacter::RegisterTypes()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    (void)StaticType();
    // The movement states, which the machine enters by class.
    for (const RTTIType* state :
         {BaseState::StaticType(), PhysOnGround::StaticType(), PhysSliding::StaticType(), PhysFalling::StaticType(),
          PhysKnockedDown::StaticType(), PhysInAir::StaticType(), PhysStatic::StaticType(), PhysUnmoving::StaticType(),
          PhysRootOnly::StaticType()})
        (void)state;
    // Names are filed under the enum's C++ type; a new style needs its own line here to get a
    // name.
    Enum::AddValue(typeid(CharacterMovementStyle), "kCMS_Standard", kCMS_Standard);
    Enum::AddValue(typeid(CharacterMovementStyle), "kCMS_HighQuality", kCMS_HighQuality);
    Enum::AddValue(typeid(CharacterMovementStyle), "kCMS_SnapToGround", kCMS_SnapToGround);
    // The string is the name scripts call and is independent of the C++ function's name.
    AppendScriptFunction(ScriptLibrary::Game, "SetToPhysUnmoving", &ScriptSetToPhysUnmoving);
    AppendScriptFunction(ScriptLibrary::Game, "SetTeammateCollisionDisabled", &ScriptSetTeammateCollisionDisabled);
}
