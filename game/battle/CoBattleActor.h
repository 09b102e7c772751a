#pragma once

#include "core/EntityRef.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "cutscene/CutsceneManager.h"
#include "game/characters/ActionUITextPair.h"
#include "game/characters/Costume.h"
#include "reflection/AttributeValue.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/ActionBodyHooks.h"
#include "sim/Component.h"
#include "sim/Prototype.h"
#include "world/EffectManager.h"

struct AnimResource;
class Cutscene;
class Effect;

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

// What an actor is, and what it is weak and strong against.
enum BattleActorType : s32
{
    kBATTLEACTORTYPE_NONE = -1,
    kBATTLEACTORTYPE_Monster = 0,
    kBATTLEACTORTYPE_Magic = 1,
    kBATTLEACTORTYPE_Tech = 2,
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
    PrototypeRef ProjectileProto;
    // Played in place of the animation when set.
    RsRef<Cutscene> Cutscene_;
    RsRef<Effect> ImpactEffect;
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
// an action (its animation or cutscene, the turn toward the target, its timed events at fixed
// frames, the impact effect, the glide back home). Lives in the battle world; the battle record's
// slots point at it. An actor without a skeleton plays no animation, but its actions still keep it
// busy until their gameplay event. Main thread.
class CoBattleActor final : public Component,
                            public CutsceneManager::CutsceneListener,
                            public IAnimPlaybackListener
{
    QUILL_RTTI(CoBattleActor)
public:
    // Duration of the smooth turn toward the target.
    static constexpr float kTurnTime = 0.5f;

    CoBattleActor();
    ~CoBattleActor() override;

    void Tick(float dt) override;
    // The battle's effects that follow this combatant go with it.
    void OnDetached() override;
    // A combatant shows at full opacity at once.
    void OnEntityReady() override;

    // Plays the animation or action of that number; false when nothing could be played.
    bool PlayBattleAnim(s32 kind, bool hold, bool loop);
    // Plays any animation on the actor's skeleton (none without one); hold keeps its last pose.
    void PlayAnimResource(const RsRef<AnimResource>& animation, bool hold, bool loop);
    bool IsBusy() const { return ref != nullptr || m_busyTime > 0.0f; }
    float GetTimeUntilAttackImpact() const;
    // The time scale of the actor's timers and of the animation it plays.
    void SetAnimRate(float rate);
    void SetHome(const vec3& position, const quat& rotation);
    // False while the actor has no home yet.
    bool GetHome(vec3& position, quat& rotation) const
    {
        position = m_homePosition;
        rotation = m_homeRotation;
        return m_homeSet;
    }
    // Moves the actor and makes the place its home; while a sticky hit reaction holds the actor
    // only the home it takes afterwards changes.
    void Teleport(const vec3& position, const quat& rotation);
    // Ends a glide home and a sticky hold.
    void SnapHome();
    // The point the battle camera frames on this actor, with the entity's rotation: the head
    // joint a little below the top of the mesh, else the mesh's centre, never above
    // MaxTrackingHeight.
    void GetCameraFocus(Transform& out) const;
    // Sets the alive flag again (unless it is a megaphone prop) and plays the get-up.
    void Revive();
    // Replaces the hit reactions' animation (an invalid reference restores the table's).
    void SetHitReactOverride(const RsRef<AnimResource>& animation) { m_hitReactOverride = animation; }
    // The action's impact effect on the actor in the slot.
    void SpawnImpactEffect(s32 kind, s32 targetSlot);
    // The effect at the actor's place raised by the height, owned by the actor's entity.
    static void SpawnEffectOnActor(CoBattleActor* actor, const RsRef<Effect>& effect, float height);
    // The enemy entity that megaphone props follow, or null.
    static Entity* FindMegaphoneOwner();

    bool IsAlive() const { return m_alive; }
    void SetAlive(bool alive) { m_alive = alive; }
    s32 GetHitPoints() const { return m_hitPoints; }
    void SetHitPoints(s32 hitPoints) { m_hitPoints = hitPoints; }
    s32 GetMaxHitPoints() const { return HitPoints; }
    s32 GetXPValue() const { return XPValue; }
    s32 GetMonsterLevel() const { return MonsterLevel; }
    bool IsMultiTurn() const { return m_multiTurn; }
    void SetMultiTurn(bool multiTurn) { m_multiTurn = multiTurn; }
    bool IsMegaphoneProp() const { return VandrelMegaphoneHack; }
    bool IsTargettable() const { return Targettable; }
    bool IsSticky() const { return m_sticky; }
    bool IsTurning() const { return m_turning; }
    bool IsUnblockable() const { return m_unblockable; }
    // The timing input's highlight (the HUD shows the member's shield while it is on).
    bool IsHighlighted() const { return m_highlighted; }
    void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
    void SetUnblockable(bool unblockable) { m_unblockable = unblockable; }
    const String& GetMonsterName() const { return MonsterName; }
    const String& GetMonsterAI() const { return MonsterAI; }
    const Array<ActionUITextPair>& GetActionUITextPairs() const { return ActionUITextPairs; }
    const Array<Name>& GetStartingBuffs() const { return StartingBuffs; }
    BattleActorType GetActorType() const { return ActorType; }
    BattleActorType GetWeakAgainst() const { return WeakAgainst; }
    BattleActorType GetStrongAgainst() const { return StrongAgainst; }
    // The attack's menu action (the first pair), as an equipped battle item gives it.
    void SetAttackTextPair(const ActionUITextPair& pair)
    {
        if (ActionUITextPairs.IsEmpty())
            ActionUITextPairs.Add(pair);
        else
            ActionUITextPairs[0] = pair;
    }
    void SetAffinities(BattleActorType weak, BattleActorType strong)
    {
        WeakAgainst = weak;
        StrongAgainst = strong;
    }
    const vec3& GetUITargetOffset() const { return UITargetOffset; }
    float GetUIEffectOffset() const { return UIEffectOffset; }
    // The target marker of this actor; invalid for the battle's default marker.
    const RsRef<Effect>& GetTargetSelectionEffect() const { return TargetSelectionEffect; }
    bool IsImmuneToTreatCards() const { return IsImmuneToCards; }
    void SetMaxHitPoints(s32 hitPoints) { HitPoints = hitPoints; }
    // The attack's talk switch (battle.SetTalkInsteadOfAttack).
    void SetTalkInsteadOfAttack(bool talk) { Attack.TalkInsteadOfAttack = talk; }
    bool IsIdleEffectShown() const;
    Entity* GetSourceEntity() { return m_source.Get(); }
    void SetSourceEntity(Entity* source) { EntityRef::FromObject(source, m_source); }
    s32 GetCurrentAnim() const { return m_currentAnim; }
    s32 GetCurrentFrame() const { return m_currentFrame; }
    const BattleActionData& GetAttack() const { return Attack; }
    const BattleActionData& GetComboAttack() const { return ComboAttack; }
    bool HasTransformationCutscene() const { return TransformationCutscene.IsValid(); }
    const RsRef<Cutscene>& GetTransformationCutscene() const { return TransformationCutscene; }
    // The action of a battle animation number (2 to 5), or null.
    const BattleActionData* GetAction(s32 kind) const;

    static CoBattleActor* Find(const Entity* entity);
    static void DeclareAttributes(AttributeArray& list);
    // The BattleAnim and BattleActorType names (again changes nothing).
    static void RegisterEnums();

    // The action cutscene ends.
    void OnCutsceneFinished() override;
    bool OnPlaybackLooped() override { return true; }
    // Either ends the playback: the node may be deleted without a further word.
    void OnPlaybackCompleted() override { m_node = nullptr; }
    void OnPlaybackDeleted() override { m_node = nullptr; }

private:
    static bool FiresInStep(s32 frame, float actionTime, float step);
    // Starts the action's cutscene at the actor; false when the action has none.
    bool PlayActionCutscene(s32 kind, const BattleActionData& action);
    // The slot an action aims at: the current target, or the current actor when that is this one.
    s32 ActionTargetSlot() const;
    void TurnTowardTarget(const BattleActionData& action);
    // The gameplay event: a projectile at the target, else the script's action trigger.
    void FireGameplayEvent(const BattleActionData& action);
    void UpdateIdleEffect(bool busy);
    // The glide back home over 0.15 s of scaled time.
    void GlideHome(float step);
    // Stops hearing about the current animation node.
    void ForgetNode();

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
    // The first pair is the member's attack, the second its special.
    Array<ActionUITextPair> ActionUITextPairs;
    Array<Name> StartingBuffs;
    RsRef<Effect> IdleEffect;
    RsRef<Cutscene> TransformationCutscene;
    bool VandrelMegaphoneHack = false;
    RsRef<Effect> TargetSelectionEffect;
    bool Targettable = true;
    bool StickyHitReact = false;
    float MaxTrackingHeight = 1000.0f;
    float UIEffectOffset = 0.0f;
    BattleActorType ActorType = kBATTLEACTORTYPE_NONE;
    BattleActorType WeakAgainst = kBATTLEACTORTYPE_NONE;
    BattleActorType StrongAgainst = kBATTLEACTORTYPE_NONE;
    bool IsImmuneToCards = false;
    vec3 UITargetOffset{0.0f, 9.0f, 0.0f};
    float ImpactEffectYOffsetOverride = 0.0f;

    RsRef<AnimResource> m_hitReactOverride;
    void* m_node = nullptr;
    EffectHandle m_idleEffect;
    s32 m_hitPoints = 10;
    s32 m_currentFrame = -1;
    s32 m_currentAnim = -1;
    float m_playbackRate = 1.0f;
    float m_busyTime = 0.0f;
    float m_actionTime = 0.0f;
    float m_returnBlend = 0.0f;
    vec3 m_homePosition;
    quat m_homeRotation;
    vec3 m_pendingHomePosition;
    quat m_pendingHomeRotation;
    vec3 m_returnStartPosition;
    quat m_returnStartRotation;
    quat m_turnFrom;
    quat m_turnTo;
    float m_turnElapsed = 0.0f;
    bool m_homeSet = false;
    bool m_holdApplied = false;
    bool m_alive = true;
    bool m_multiTurn = false;
    bool m_flee = false;
    bool m_sticky = false;
    bool m_cutsceneFinished = false;
    bool m_turning = false;
    bool m_attackImpactShown = false;
    bool m_unblockable = false;
    bool m_highlighted = false;
    EntityRef m_source;
};
