#pragma once

#include "core/EntityRef.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/AttributeValue.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class AnimResource;
class Cutscene;

// The battle animation numbers (the indices of an actor's animation table).
enum BattleAnim : s32
{
    kBATTLEANIM_NONE = -1,
    kBATTLEANIM_Activate = 0,
    kBATTLEANIM_Attack = 2,
    kBATTLEANIM_ComboAttack = 3,
    kBATTLEANIM_Special = 4,
    kBATTLEANIM_Magic = 5,
    kBATTLEANIM_HitReact = 6,
    kBATTLEANIM_Fall = 7,
    kBATTLEANIM_GetUp = 8,
    kBATTLEANIM_Flee = 9,
    kBATTLEANIM_Victory = 10,
    kBATTLEANIM_Block_React = 16,
    kBATTLEANIM_Count = 20,
};

// One action of a battle actor; frames count at 30 a second from the start of its animation.
struct BattleActionData : Object
{
    QUILL_RECORD(BattleActionData)
public:
    static void DeclareAttributes(AttributeArray& list);

    s32 GameplayEventFrame = -1;
    s32 CameraCutFrame = -1;
    s32 CameraZoomFrame = -1;
    s32 ImpactEventFrame = -1;
    s32 ImpactEventAmazingRange = -1;
    s32 ImpactEventNiceRange = -1;
    bool RotateToTarget = false;
    bool LerpRotateToTarget = false;
    bool TalkInsteadOfAttack = false;
};

// The animation of each battle animation number. Text: a keyed block of
// kBATTLEANIM_<name> = <animation> entries (a key outside the enumeration or the table is an
// error), or a bracketed list filling the entries from 0 (surplus values overwrite the last).
struct BattleAnimTable
{
    RsRef<AnimResource> entries[kBATTLEANIM_Count];
    bool operator==(const BattleAnimTable& other) const;
};

template <>
struct AttributeValue<BattleAnimTable> : PlainAttributeValue<BattleAnimTable>
{
    static void Write(OutputDataStream& stream, const BattleAnimTable& value);
    static void Read(InputDataStream& stream, BattleAnimTable& value);
    static bool Equal(const BattleAnimTable& a, const BattleAnimTable& b) { return a == b; }
};

// The component of every combatant of an arena battle: its battle data, and the performance of
// an action (its timed events at fixed frames, the turn toward the target, the glide back home).
// Lives in the battle world; the battle record's slots point at it. Main thread.
class CoBattleActor final : public Component
{
    QUILL_RTTI(CoBattleActor)
public:
    CoBattleActor();
    ~CoBattleActor() override;

    void Tick(float dt) override;

    // Plays the animation or action of that number; false when nothing could be played.
    bool PlayBattleAnim(s32 kind, bool hold, bool loop);
    bool IsBusy() const { return m_busyTime > 0.0f; }
    float GetTimeUntilAttackImpact() const;
    void SetAnimRate(float rate) { m_playbackRate = rate; }
    void SetHome(const vec3& position, const quat& rotation);
    void Teleport(const vec3& position, const quat& rotation);
    void SnapHome() { m_returnBlend = 1.0f; }
    // Sets the alive flag again (unless it is a megaphone prop) and plays the get-up.
    void Revive();

    bool IsAlive() const { return m_alive; }
    void SetAlive(bool alive) { m_alive = alive; }
    s32 GetHitPoints() const { return m_hitPoints; }
    void SetHitPoints(s32 hitPoints) { m_hitPoints = hitPoints; }
    s32 GetMaxHitPoints() const { return HitPoints; }
    s32 GetXPValue() const { return XPValue; }
    bool IsMultiTurn() const { return m_multiTurn; }
    void SetMultiTurn(bool multiTurn) { m_multiTurn = multiTurn; }
    bool IsMegaphoneProp() const { return VandrelMegaphoneHack; }
    const String& GetMonsterName() const { return MonsterName; }
    Entity* GetSourceEntity() { return m_source.Get(); }
    void SetSourceEntity(Entity* source) { EntityRef::FromObject(source, m_source); }
    s32 GetCurrentAnim() const { return m_currentAnim; }
    s32 GetCurrentFrame() const { return m_currentFrame; }
    const BattleActionData& GetAttack() const { return Attack; }
    bool HasTransformationCutscene() const { return TransformationCutscene.IsValid(); }
    // The action of a battle animation number (2 to 5), or null.
    const BattleActionData* GetAction(s32 kind) const;

    static CoBattleActor* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);
    // The BattleAnim names, once.
    static void RegisterEnums();

private:
    static bool FiresInStep(s32 frame, float actionTime, float step);

    BattleAnimTable Anims;
    BattleActionData Attack;
    BattleActionData Special;
    BattleActionData Magic;
    BattleActionData ComboAttack;
    s32 XPValue = 0;
    s32 HitPoints = 10;
    s32 MonsterLevel = 1;
    String MonsterName;
    String MonsterAI;
    RsRef<Cutscene> TransformationCutscene;
    bool VandrelMegaphoneHack = false;
    bool Targettable = true;
    bool StickyHitReact = false;
    float MaxTrackingHeight = 1000.0f;
    float UIEffectOffset = 0.0f;
    bool IsImmuneToCards = false;

    s32 m_hitPoints = 10;
    s32 m_currentFrame = -1;
    s32 m_currentAnim = -1;
    float m_playbackRate = 1.0f;
    float m_busyTime = 0.0f;
    float m_actionTime = 0.0f;
    float m_returnBlend = 0.0f;
    vec3 m_homePosition;
    quat m_homeRotation;
    vec3 m_returnStartPosition;
    quat m_returnStartRotation;
    bool m_homeSet = false;
    bool m_alive = true;
    bool m_multiTurn = false;
    bool m_flee = false;
    EntityRef m_source;
};
