#pragma once

#include "core/Vector.h"
#include "sim/Component.h"

// What kind of unit breaks a damageable object by touching it.
enum BreakableContactConditions : s32
{
    kBCC_None = 0,
    kBCC_BigUnits = 1,
    kBCC_Vehicles = 2,
    kBCC_AnyAI = 3,
    kBCC_AnyContact = 4,
    kBCC_AnyFriend = 5,
};

// A moving collider as the contact test sees it, filled by the caller from the collider's
// physics component (a later subsystem).
struct ContactCollider
{
    Entity* entity = nullptr;
    // The low five bits are the collision layer.
    u32 collisionWord = 0;
    float size = 0.0f;
    bool isVehicle = false;
    vec3 velocity;
    // The entity has a controller agent that is not a player controller.
    bool isAIAgent = false;
};

// The base of objects that break when something suitable touches them. Abstract: registered
// without a factory.
class CoDamageableBase : public Component
{
    QUILL_RTTI(CoDamageableBase)
public:
    // The collision layer of colliders that never break anything.
    static constexpr u32 kUnbreakingLayer = 8;

    // Whether the collider breaks the damageable by touching it; false without a collider. A
    // friend is a collider whose entity the team table (through the interaction partners) calls
    // friendly to the damageable's entity.
    static bool CanBreakOnContact(const ContactCollider* collider, const CoDamageableBase* damageable);

    // The BreakableContactConditions names; once.
    static void RegisterEnums();

    BreakableContactConditions GetContactBreakCondition() const { return m_contactBreakCondition; }
    void SetContactBreakCondition(BreakableContactConditions condition) { m_contactBreakCondition = condition; }
    float GetMinBreakableSpeed() const { return m_minBreakableSpeed; }

    // Kills the owning entity through the class's own damage logic (cutscenes pass two zeros);
    // false when the class has none, and the caller then destroys the entity itself.
    virtual bool Kill(float amount, u32 flags)
    {
        (void)amount, (void)flags;
        return false;
    }
    void SetMinBreakableSpeed(float speed) { m_minBreakableSpeed = speed; }

protected:
    CoDamageableBase() = default;

private:
    static void DeclareAttributes(AttributeArray& list);

    [[maybe_unused]] s32 m_reserved = 0;
    BreakableContactConditions m_contactBreakCondition = kBCC_None;
    float m_minBreakableSpeed = 0.0f;
};
