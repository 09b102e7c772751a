/*
 * Drives one combatant in a battle: it plays animations or cutscenes, fires the events tied to
 * their frames and brings the actor back to its home place afterwards. PlayBattleAnim is the main
 * entry; it tries the action's cutscene first, then the animation table, and resets the action
 * clock. Tick advances that clock, fires gameplay, camera and impact events as their frames pass,
 * and turns or glides the actor. The busy time, the home transform and the held animation node are
 * shared by nearly all of these steps. Battle's record supplies the current actor and target, so
 * both must be set before an action starts.
 */
#include "game/battle/CoBattleActor.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/data/AnimResource.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "effects/Effect.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleCamera.h"
#include "game/battle/BattleEffects.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CoBattleProjectile.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "render/CoRenderMesh.h"
#include "sim/Entity.h"

#include <cmath>
#include <cstdio>

QUILL_RECORD_DEFINE(BattleActionData, &BattleActionData::DeclareAttributes)
QUILL_RTTI_DEFINE(CoBattleActor, Component, MemoryTag::Object, RTTICreate<CoBattleActor>,
                  &CoBattleActor::DeclareAttributes, nullptr)

namespace
{
// 1/30 s in single precision: frame F stands for F x this.
constexpr float kBattleFrameTime = 0.033333335f;

// Indexed by BattleAnim value: RegisterEnums registers name i as value i, and the table's Write
// uses the same index for its keys. The order must therefore follow the enum, or saved keys would
// land in the wrong slots.
const char* const kBattleAnimNames[kBATTLEANIM_Count] = {
    "kBATTLEANIM_Activate",       "kBATTLEANIM_ActivateLoop",        "kBATTLEANIM_Attack",
    "kBATTLEANIM_ComboAttack",    "kBATTLEANIM_Special",             "kBATTLEANIM_Magic",
    "kBATTLEANIM_HitReact",       "kBATTLEANIM_Fall",                "kBATTLEANIM_GetUp",
    "kBATTLEANIM_Flee",           "kBATTLEANIM_Victory",             "kBATTLEANIM_ReactLeft",
    "kBATTLEANIM_ReactRight",     "kBATTLEANIM_Block_Loop",          "kBATTLEANIM_Block_TransitionIn",
    "kBATTLEANIM_Block_TransitionOut", "kBATTLEANIM_Block_React",    "kBATTLEANIM_Block_Counter",
    "kBATTLEANIM_Attack_Blocked", "kBATTLEANIM_Attack_Countered",
};
} // namespace

bool BattleAnimTable::operator==(const BattleAnimTable& other) const
{
    for (s32 i = 0; i < kBATTLEANIM_Count; ++i)
        if (!(entries[i] == other.entries[i]))
            return false;
    return true;
}

// Writes a block keyed by animation name and leaves out empty slots. A table with only slot 2
// filled becomes a block with the single key kBATTLEANIM_Attack.
void AttributeValue<BattleAnimTable>::Write(OutputDataStream& stream, const BattleAnimTable& value)
{
    stream.BeginBlock(nullptr);
    for (s32 i = 0; i < kBATTLEANIM_Count; ++i)
    {
        if (!value.entries[i].IsValid())
            continue;
        stream.WriteText(kBattleAnimNames[i]);
        stream.WriteDelimiter(kDelimEquals);
        RsHandle::Write(stream, value.entries[i]);
    }
    stream.EndBlock();
}

// Accepts two forms: a plain list, filled by position, and a block keyed by animation name, which
// is the form Write produces. Slots the input does not mention keep the value they had before the
// call.
void AttributeValue<BattleAnimTable>::Read(InputDataStream& stream, BattleAnimTable& value)
{
    if (stream.IsArrayBegin())
    {
        stream.BeginArray();
        s32 index = 0;
        int mark = -1;
        while (stream.NextListEntry(mark))
        {
            RsHandle handle;
            RsHandle::Read(stream, handle, typeid(RsRef<AnimResource>));
            value.entries[index] = RsRef<AnimResource>(handle);
            // The index stops at the last slot, so a list longer than the table never writes past
            // its end; each extra item replaces the last slot instead.
            if (index < kBATTLEANIM_Count - 1)
                ++index;
        }
        return;
    }
    Name blockName;
    stream.BeginBlock(blockName);
    int mark = -1;
    while (stream.NextBlockEntry(mark))
    {
        String key;
        stream.ReadKey(key);
        RsHandle handle;
        // The handle is read before the key is checked, so the value is consumed even for a bad
        // key and the loop can carry on with the next entry.
        RsHandle::Read(stream, handle, typeid(RsRef<AnimResource>));
        s32 index = -1;
        // The range test is needed besides the lookup: kBATTLEANIM_NONE is a registered name, but
        // its value -1 is no slot. Such a key is reported and skipped, and the rest of the block
        // is still read.
        if (!Enum::TryGetValue(typeid(BattleAnim), key.CStr(), index) || index < 0 || index >= kBATTLEANIM_Count)
        {
            char message[160];
            std::snprintf(message, sizeof(message), "invalid enum value (%s = %d, limit %u)", key.CStr(), index,
                          unsigned(kBATTLEANIM_Count));
            stream.ReportError(String(message));
            continue;
        }
        value.entries[index] = RsRef<AnimResource>(handle);
    }
    stream.EndBlock();
}

// The quoted text is the name an attribute goes by in data and is independent of the member's
// name: Cutscene_ is declared as "Cutscene". Renaming a member is harmless to data, while changing
// the text is not.
void BattleActionData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<s32>("GameplayEventFrame", false,
                                         QUILL_MEMBER_POSITION(BattleActionData, GameplayEventFrame)));
    list.Add(new ReferenceAttribute<s32>("CameraCutFrame", false, QUILL_MEMBER_POSITION(BattleActionData, CameraCutFrame)));
    list.Add(
        new ReferenceAttribute<s32>("CameraZoomFrame", false, QUILL_MEMBER_POSITION(BattleActionData, CameraZoomFrame)));
    list.Add(
        new ReferenceAttribute<s32>("ImpactEventFrame", false, QUILL_MEMBER_POSITION(BattleActionData, ImpactEventFrame)));
    list.Add(new ReferenceAttribute<s32>("ImpactEventAmazingRange", false,
                                         QUILL_MEMBER_POSITION(BattleActionData, ImpactEventAmazingRange)));
    list.Add(new ReferenceAttribute<s32>("ImpactEventNiceRange", false,
                                         QUILL_MEMBER_POSITION(BattleActionData, ImpactEventNiceRange)));
    list.Add(
        new ReferenceAttribute<bool>("RotateToTarget", false, QUILL_MEMBER_POSITION(BattleActionData, RotateToTarget)));
    list.Add(new ReferenceAttribute<bool>("LerpRotateToTarget", false,
                                          QUILL_MEMBER_POSITION(BattleActionData, LerpRotateToTarget)));
    list.Add(new ReferenceAttribute<PrototypeRef>("ProjectileProto", false,
                                                  QUILL_MEMBER_POSITION(BattleActionData, ProjectileProto)));
    list.Add(new ReferenceAttribute<RsRef<Cutscene>>("Cutscene", false, QUILL_MEMBER_POSITION(BattleActionData, Cutscene_)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("ImpactEffect", false,
                                                   QUILL_MEMBER_POSITION(BattleActionData, ImpactEffect)));
    list.Add(new ReferenceAttribute<bool>("TalkInsteadOfAttack", false,
                                          QUILL_MEMBER_POSITION(BattleActionData, TalkInsteadOfAttack)));
}

// Must run before a keyed animation table is read, because AttributeValue<BattleAnimTable>::Read
// finds its slots through these names.
void CoBattleActor::RegisterEnums()
{
    for (s32 i = 0; i < kBATTLEANIM_Count; ++i)
        Enum::AddValue(typeid(BattleAnim), kBattleAnimNames[i], i);
    Enum::AddValue(typeid(BattleAnim), "kBATTLEANIM_NONE", -1);
    Enum::AddValue(typeid(BattleActorType), "kBATTLEACTORTYPE_Tech", kBATTLEACTORTYPE_Tech);
    Enum::AddValue(typeid(BattleActorType), "kBATTLEACTORTYPE_Monster", kBATTLEACTORTYPE_Monster);
    Enum::AddValue(typeid(BattleActorType), "kBATTLEACTORTYPE_Magic", kBATTLEACTORTYPE_Magic);
    Enum::AddValue(typeid(BattleActorType), "kBATTLEACTORTYPE_NONE", kBATTLEACTORTYPE_NONE);
}

void CoBattleActor::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<BattleAnimTable>("Anims", false, QUILL_MEMBER_POSITION(CoBattleActor, Anims)));
    list.Add(new ReferenceAttribute<BattleActionData>("Attack", false, QUILL_MEMBER_POSITION(CoBattleActor, Attack)));
    list.Add(new ReferenceAttribute<BattleActionData>("Special", false, QUILL_MEMBER_POSITION(CoBattleActor, Special)));
    list.Add(new ReferenceAttribute<BattleActionData>("Magic", false, QUILL_MEMBER_POSITION(CoBattleActor, Magic)));
    list.Add(new ReferenceAttribute<BattleActionData>("ComboAttack", false,
                                                      QUILL_MEMBER_POSITION(CoBattleActor, ComboAttack)));
    list.Add(new ReferenceAttribute<s32>("XPValue", false, QUILL_MEMBER_POSITION(CoBattleActor, XPValue)));
    list.Add(new ReferenceAttribute<s32>("HitPoints", false, QUILL_MEMBER_POSITION(CoBattleActor, HitPoints)));
    list.Add(new ReferenceAttribute<s32>("MonsterLevel", false, QUILL_MEMBER_POSITION(CoBattleActor, MonsterLevel)));
    list.Add(new ReferenceAttribute<String>("MonsterName", false, QUILL_MEMBER_POSITION(CoBattleActor, MonsterName)));
    list.Add(new ReferenceAttribute<String>("MonsterAI", false, QUILL_MEMBER_POSITION(CoBattleActor, MonsterAI)));
    list.Add(new ReferenceAttribute<Array<ActionUITextPair>>("ActionUITextPairs", false,
                                                             QUILL_MEMBER_POSITION(CoBattleActor, ActionUITextPairs)));
    list.Add(new ReferenceAttribute<Array<Name>>("StartingBuffs", false,
                                                 QUILL_MEMBER_POSITION(CoBattleActor, StartingBuffs)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("IdleEffect", false, QUILL_MEMBER_POSITION(CoBattleActor, IdleEffect)));
    list.Add(new ReferenceAttribute<RsRef<Cutscene>>("TransformationCutscene", false,
                                                     QUILL_MEMBER_POSITION(CoBattleActor, TransformationCutscene)));
    list.Add(new ReferenceAttribute<bool>("VandrelMegaphoneHack", false,
                                          QUILL_MEMBER_POSITION(CoBattleActor, VandrelMegaphoneHack)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("TargetSelectionEffect", false,
                                                   QUILL_MEMBER_POSITION(CoBattleActor, TargetSelectionEffect)));
    list.Add(new ReferenceAttribute<bool>("Targettable", false, QUILL_MEMBER_POSITION(CoBattleActor, Targettable)));
    list.Add(
        new ReferenceAttribute<bool>("StickyHitReact", false, QUILL_MEMBER_POSITION(CoBattleActor, StickyHitReact)));
    list.Add(new ReferenceAttribute<float>("MaxTrackingHeight", false,
                                           QUILL_MEMBER_POSITION(CoBattleActor, MaxTrackingHeight)));
    list.Add(
        new ReferenceAttribute<float>("UIEffectOffset", false, QUILL_MEMBER_POSITION(CoBattleActor, UIEffectOffset)));
    list.Add(new ReferenceAttribute<BattleActorType>("ActorType", false, QUILL_MEMBER_POSITION(CoBattleActor, ActorType)));
    list.Add(new ReferenceAttribute<BattleActorType>("WeakAgainst", false,
                                                     QUILL_MEMBER_POSITION(CoBattleActor, WeakAgainst)));
    list.Add(new ReferenceAttribute<BattleActorType>("StrongAgainst", false,
                                                     QUILL_MEMBER_POSITION(CoBattleActor, StrongAgainst)));
    list.Add(
        new ReferenceAttribute<bool>("IsImmuneToCards", false, QUILL_MEMBER_POSITION(CoBattleActor, IsImmuneToCards)));
    list.Add(new ReferenceAttribute<vec3>("UITargetOffset", false, QUILL_MEMBER_POSITION(CoBattleActor, UITargetOffset)));
    list.Add(new ReferenceAttribute<float>("ImpactEffectYOffsetOverride", false,
                                           QUILL_MEMBER_POSITION(CoBattleActor, ImpactEffectYOffsetOverride)));
}

CoBattleActor::CoBattleActor() = default;

CoBattleActor::~CoBattleActor()
{
    // The idle effect is left to finish on its own; the cutscene and the node stop telling us.
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
    ForgetNode();
}

// Effects attached to the owning entity are released here, while the owner can still be reached
// through GetOwner.
void CoBattleActor::OnDetached()
{
    BattleEffects::ReleaseAttachedTo(GetOwner());
}

// Accepts null and returns null for it, so a lookup that may fail, such as FindMegaphoneOwner, can
// be passed straight in.
CoBattleActor* CoBattleActor::Find(const Entity* entity)
{
    return entity != nullptr ? entity->GetComponent<CoBattleActor>() : nullptr;
}

void CoBattleActor::OnEntityReady()
{
    if (Entity* owner = GetOwner())
        if (CoRenderMesh* mesh = owner->GetComponent<CoRenderMesh>())
            mesh->flags &= ~u32(MeshInstance::kFadeInAllowed);
}

// Returns a pointer into this component, or null for animations that are not actions, such as
// HitReact or Victory. Callers take null to mean that there are no frame events, no cutscene and
// no turning.
const BattleActionData* CoBattleActor::GetAction(s32 kind) const
{
    switch (kind)
    {
    case kBATTLEANIM_Attack:
        return &Attack;
    case kBATTLEANIM_ComboAttack:
        return &ComboAttack;
    case kBATTLEANIM_Special:
        return &Special;
    case kBATTLEANIM_Magic:
        return &Magic;
    default:
        return nullptr;
    }
}

// Asks the effect manager rather than testing the handle, since the handle can outlive the effect
// it names.
bool CoBattleActor::IsIdleEffectShown() const
{
    EffectManager* effects = EffectManager::Get();
    return effects != nullptr && effects->GetInstance(m_idleEffect) != nullptr;
}

// Counts from the start of the action, without subtracting the time already played:
// GameplayEventFrame 45 gives 1.5 s throughout. Frame 0, a negative frame or a current animation
// that is no action gives 0.
float CoBattleActor::GetTimeUntilAttackImpact() const
{
    const BattleActionData* action = GetAction(m_currentAnim);
    return action != nullptr && action->GameplayEventFrame > 0 ? float(action->GameplayEventFrame) * kBattleFrameTime
                                                               : 0.0f;
}

void CoBattleActor::SetHome(const vec3& position, const quat& rotation)
{
    m_homePosition = position;
    m_homeRotation = rotation;
    m_homeSet = true;
}

// Moves the actor and makes the new place its home. During a sticky hit reaction the actor stays
// put and the place is only stored; SnapHome applies it later.
void CoBattleActor::Teleport(const vec3& position, const quat& rotation)
{
    if (m_sticky)
    {
        m_pendingHomePosition = position;
        m_pendingHomeRotation = rotation;
        return;
    }
    if (CoTransform* transform = GetTransform(this))
        transform->SetWorldTransform(position, rotation);
    SetHome(position, rotation);
}

// Ends a sticky hit reaction at once. Without one, it only sets the blend to 1, so that the next
// GlideHome that runs puts the actor at home in a single step.
void CoBattleActor::SnapHome()
{
    m_returnBlend = 1.0f;
    if (!m_sticky || m_node == nullptr)
        return;
    // The pointer is copied first because ForgetNode clears m_node, and the fade still needs the
    // node.
    void* node = m_node;
    ForgetNode();
    ActionBodyHooks::Get().FadeOutAnimation(GetOwner(), node, 0.0f);
    // Must be cleared before Teleport, which would otherwise store the pending place again and not
    // move the actor.
    m_sticky = false;
    Teleport(m_pendingHomePosition, m_pendingHomeRotation);
}

// The rate applies to the running animation, to the stance and, through m_playbackRate, to later
// animations and to the clock in Tick, so frame events stay in step with the pose.
void CoBattleActor::SetAnimRate(float rate)
{
    if (m_node != nullptr)
        ActionBodyHooks::Get().SetAnimationRate(m_node, rate);
    // The stance's own animation keeps time with the actor's.
    Entity* owner = GetOwner();
    CoLocomotionAnimation* legs = owner != nullptr ? owner->GetComponent<CoLocomotionAnimation>() : nullptr;
    // A node playing backwards keeps its direction: a play rate of -1 becomes -0.5 when the new
    // rate is 0.5.
    if (auto* node = legs != nullptr ? dynamic_cast<BlendNode_Control*>(legs->GetCurrentNode()) : nullptr)
        node->playRate = node->playRate < 0.0f ? -rate : rate;
    m_playbackRate = rate;
}

// Gives up the node without fading it. Call this before m_node is given another value, or the old
// node would never be released; calling it with no node held does nothing.
void CoBattleActor::ForgetNode()
{
    if (m_node != nullptr)
        ActionBodyHooks::Get().ReleaseAnimation(m_node, false);
    m_node = nullptr;
}

void CoBattleActor::Revive()
{
    if (m_alive || VandrelMegaphoneHack)
        return;
    // Set before the get-up animation, since PlayBattleAnim refuses to play on an actor that is
    // not alive.
    m_alive = true;
    (void)PlayBattleAnim(kBATTLEANIM_GetUp, false, false);
}

// Searches the slots after the party's and returns the first entity made from either of the two
// prototypes, or null when none is in the battle.
Entity* CoBattleActor::FindMegaphoneOwner()
{
    static const Name s_vandrel = Name::Intern("Vandrel", Name::KeepText);
    static const Name s_vandrelNoMegaphone = Name::Intern("VandrelNoMegaphone", Name::KeepText);
    for (s32 slot = Battle::kPartySlots; slot < Battle::kSlotCount; ++slot)
    {
        CoBattleActor* actor = Battle::GetActor(slot);
        Entity* entity = actor != nullptr ? actor->GetOwner() : nullptr;
        const Name prototype = entity != nullptr ? entity->GetType()->GetName() : Name();
        if (prototype == s_vandrel || prototype == s_vandrelNoMegaphone)
            return entity;
    }
    return nullptr;
}

// Plays one animation from the actor's home and extends the busy time to cover it. It does not
// touch m_currentAnim or the action clock, so PlayBattleAnim sets those itself. A dead actor or
// one without a skeleton plays nothing.
void CoBattleActor::PlayAnimResource(const RsRef<AnimResource>& animation, bool hold, bool loop)
{
    if (VandrelMegaphoneHack)
    {
        CoBattleActor* owner = Find(FindMegaphoneOwner());
        // The prop hands the animation to its carrier. The test against this stops the call from
        // recursing for ever should the carrier have the same flag set.
        if (owner != nullptr && owner != this)
            owner->PlayAnimResource(animation, false, false);
        return;
    }
    if (!m_alive)
        return;
    // Zero makes the next GlideHome take a fresh starting point, wherever this animation leaves
    // the actor.
    m_returnBlend = 0.0f;
    CoTransform* transform = GetTransform(this);
    // The first animation fixes the home, but only while no cutscene is running and no busy time
    // is left, as the actor may be away from its place during those.
    if (!m_homeSet && ref == nullptr && m_busyTime <= 0.0f && transform != nullptr)
        SetHome(transform->GetWorldPosition(), transform->GetWorldRotation());
    IActionBody& body = ActionBodyHooks::Get();
    Entity* owner = GetOwner();
    if (owner == nullptr || !body.HasSkeleton(owner))
        return;
    AnimPlayback playback;
    playback.animation = animation;
    playback.nodeName = Name::Intern("Root");
    playback.layer = kAP_Cinematic;
    playback.looping = loop;
    playback.speed = m_playbackRate;
    playback.blendIn = 0.0f;
    playback.holdAtEnd = hold;
    void* node = body.PlayAnimation(owner, playback, this);
    // Each animation starts from home until a held one has been applied. After that the actor is
    // left where it stands, until PlayActionCutscene clears the flag.
    if (m_homeSet && !m_holdApplied && transform != nullptr)
    {
        transform->SetWorldTransform(m_homePosition, m_homeRotation);
        m_holdApplied = hold;
    }
    ForgetNode();
    m_node = node;
    // Only ever lengthens the busy time: a 1.2 s clip leaves a remaining 2 s as it is. The length
    // is not divided by the playback rate, because Tick already counts down in scaled time; at
    // rate 0.5 that clip keeps the actor busy for 2.4 s.
    const float length = body.GetAnimationLength(animation);
    if (length > m_busyTime)
        m_busyTime = length;
}

// Returns false only when the action has no cutscene, which tells PlayBattleAnim to use the
// animation table. A cutscene that is set but cannot be created still returns true, so no
// animation replaces it.
bool CoBattleActor::PlayActionCutscene(s32 kind, const BattleActionData& action)
{
    static const Name s_costumeRole = Name::Intern("$Costume", Name::KeepText);
    static const Name s_monsterBase = Name::Intern("MonsterBase", Name::KeepText);
    if (!action.Cutscene_.IsValid())
        return false;
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* cutscene = manager != nullptr ? manager->CreateCutsceneRef(action.Cutscene_.GetWord(), true) : nullptr;
    if (cutscene == nullptr)
        return true; // nothing plays
    Cutscene& instance = *cutscene->instance;
    instance.worldIndex = 3;
    instance.CutsceneMode = true;
    // The cutscene's origin is placed at the actor's current transform, so it plays where the
    // actor stands now and not at its home.
    if (CoTransform* transform = GetTransform(this))
    {
        instance.SetOriginRotation(transform->GetWorldRotation());
        instance.SetOriginPosition(transform->GetWorldPosition());
    }
    instance.BindActor(GetOwner(), s_costumeRole);
    instance.nonActorTypes.Add(s_monsterBase);
    // A non-null ref means this actor is already listening from an earlier cutscene, so it is
    // removed before being added again below.
    if (ref != nullptr)
        manager->RemoveListener(this);
    m_currentAnim = kind;
    m_holdApplied = false;
    m_busyTime = cutscene->GetDuration();
    ref = cutscene;
    manager->AddListener(this);
    m_actionTime = 0.0f;
    m_currentFrame = -1;
    manager->StartCutsceneRef(cutscene);
    return true;
}

// Ends the busy time at once, whatever was left of it. The flag set here is what Tick waits for
// before it shows the impact of a Special.
void CoBattleActor::OnCutsceneFinished()
{
    m_busyTime = 0.0f;
    ref = nullptr;
    m_cutsceneFinished = true;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(this);
}

// Gives the other side of the exchange. With current actor 1 and target 4, the combatant in slot 1
// gets 4, while the one in slot 4, being the target itself, gets 1.
s32 CoBattleActor::ActionTargetSlot() const
{
    const Battle::Record& record = Battle::Get();
    const s32 target = record.currentTarget;
    return Battle::GetActor(target) == this ? record.currentActor : target;
}

// RotateToTarget turns the actor at once, along the line between the two homes. LerpRotateToTarget
// only records a start and an end rotation, from the actor's current position, and leaves the
// turning to Tick. With both set, the smooth turn starts from the rotation the instant one
// produced.
void CoBattleActor::TurnTowardTarget(const BattleActionData& action)
{
    m_turning = false;
    const CoBattleActor* target = Battle::GetActor(ActionTargetSlot());
    CoTransform* transform = GetTransform(this);
    if (target == nullptr || transform == nullptr)
        return;
    const vec3 up(0.0f, 1.0f, 0.0f);
    if (action.RotateToTarget)
    {
        // Height is dropped so that the actor turns about the vertical axis only. The length test
        // below skips a target on the same spot, where there is no direction to normalize.
        const vec3 way(target->m_homePosition.x - m_homePosition.x, 0.0f, target->m_homePosition.z - m_homePosition.z);
        if (way.Length() > 0.00001f)
            transform->SetWorldTransform(transform->GetWorldPosition(), quat::FromDirection(vec3::GetNormalized(way), up));
    }
    if (action.LerpRotateToTarget)
    {
        const vec3 from = transform->GetWorldPosition();
        const vec3 way(target->m_homePosition.x - from.x, 0.0f, target->m_homePosition.z - from.z);
        if (way.Length() > 0.00001f)
        {
            m_turning = true;
            m_turnElapsed = 0.0f;
            m_turnFrom = transform->GetWorldRotation();
            m_turnTo = quat::FromDirection(vec3::GetNormalized(way), up);
        }
    }
}

// Returns whether the request was taken up. Fall, Flee and Victory hold their last pose whatever
// the caller passes in hold, and a prop with VandrelMegaphoneHack passes the request on to its
// carrier.
bool CoBattleActor::PlayBattleAnim(s32 kind, bool hold, bool loop)
{
    if (VandrelMegaphoneHack)
        if (CoBattleActor* owner = Find(FindMegaphoneOwner()); owner != nullptr && owner != this)
            return owner->PlayBattleAnim(kind, false, false);
    if (!m_alive || kind < 0 || kind >= kBATTLEANIM_Count)
        return false;
    m_returnBlend = 0.0f;
    const BattleActionData* action = GetAction(kind);
    if (action != nullptr && PlayActionCutscene(kind, *action))
        return true;
    // A Special without an animation falls back to Magic, including Magic's own cutscene and
    // events. The fallback goes one step only: if Magic has nothing either, the result is false.
    if (!Anims.entries[kind].IsValid())
        return kind == kBATTLEANIM_Special ? PlayBattleAnim(kBATTLEANIM_Magic, false, false) : false;
    if (kind == kBATTLEANIM_Fall || kind == kBATTLEANIM_Flee || kind == kBATTLEANIM_Victory)
        hold = true;
    // Only noted here; Tick hides the actor once it is no longer busy.
    if (kind == kBATTLEANIM_Flee)
        m_flee = true;
    RsRef<AnimResource> animation = Anims.entries[kind];
    const bool hitReaction = kind == kBATTLEANIM_HitReact || kind == kBATTLEANIM_Block_React;
    if (hitReaction && m_hitReactOverride.IsValid())
        animation = m_hitReactOverride;
    // A sticky reaction holds its pose and blocks GlideHome until SnapHome. The place to return to
    // is saved now: the home if there is one, else where the actor stands at this moment.
    if (hitReaction && StickyHitReact)
    {
        m_sticky = true;
        CoTransform* transform = GetTransform(this);
        m_pendingHomePosition = m_homeSet || transform == nullptr ? m_homePosition : transform->GetWorldPosition();
        m_pendingHomeRotation = m_homeSet || transform == nullptr ? m_homeRotation : transform->GetWorldRotation();
        hold = true;
    }
    // A combo attack may cut the first attack short before its impact frame. In that case the
    // first attack's impact effect is shown now, so that it is not lost.
    if (kind == kBATTLEANIM_Attack)
        m_attackImpactShown = false;
    else if (kind == kBATTLEANIM_ComboAttack && !m_attackImpactShown)
        SpawnImpactEffect(kBATTLEANIM_Attack, Battle::Get().currentTarget);
    PlayAnimResource(animation, hold, loop);
    if (action != nullptr)
    {
        // Keeps the actor busy at least until the gameplay event: with the event at frame 60 and a
        // 1.5 s clip, the busy time becomes 2 s.
        const float eventTime = float(action->GameplayEventFrame) * kBattleFrameTime;
        if (eventTime > m_busyTime)
            m_busyTime = eventTime;
        // Must follow PlayAnimResource, which can put the actor back at home with its home
        // rotation and would undo the turn.
        TurnTowardTarget(*action);
    }
    else
        m_turning = false;
    m_currentAnim = kind;
    m_actionTime = 0.0f;
    m_currentFrame = -1;
    return true;
}

// Shows the effect of the action given by kind on the actor in targetSlot; -1 means no target. An
// Attack counts as shown even if the slot turns out to be empty, so a following combo does not try
// again.
void CoBattleActor::SpawnImpactEffect(s32 kind, s32 targetSlot)
{
    const BattleActionData* action = GetAction(kind);
    if (action == nullptr || targetSlot == -1)
        return;
    if (kind == kBATTLEANIM_Attack)
        m_attackImpactShown = true;
    CoBattleActor* target = Battle::GetActor(targetSlot);
    if (target == nullptr)
        return;
    // Zero stands for no override. The effect then sits at half the height of the target's mesh: a
    // box from y 0 to 3 gives 1.5 above the target's position.
    float height = target->ImpactEffectYOffsetOverride;
    if (height == 0.0f)
        if (const CoRenderMesh* mesh = target->GetOwner() != nullptr ? target->GetOwner()->GetComponent<CoRenderMesh>()
                                                                     : nullptr)
            height = (mesh->worldBox.max.y - mesh->worldBox.min.y) * 0.5f;
    SpawnEffectOnActor(target, action->ImpactEffect, height);
}

void CoBattleActor::SpawnEffectOnActor(CoBattleActor* actor, const RsRef<Effect>& effect, float height)
{
    EffectManager* effects = EffectManager::Get();
    Entity* entity = actor != nullptr ? actor->GetOwner() : nullptr;
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (effects == nullptr || transform == nullptr || !effect.IsValid())
        return;
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = transform->GetWorldPosition() + vec3(0.0f, height, 0.0f);
    spawn.rotation = transform->GetWorldRotation();
    spawn.worldIndex = 3;
    spawn.target = entity->GetHandle();
    (void)effects->SpawnEffect(spawn);
}

// The window includes its start and excludes its end, and each one begins where the last ended, so
// a frame fires once per action. Frame 3 stands for 0.1 s and fires in the step from 0.09 to 0.11.
// Negative frames never fire, and neither does a step of 0.
bool CoBattleActor::FiresInStep(s32 frame, float actionTime, float step)
{
    if (frame < 0)
        return false;
    const float time = float(frame) * kBattleFrameTime;
    return actionTime <= time && time < actionTime + step;
}

// Picks the point the camera looks at: below the Head joint if there is one, 4 units above the
// actor's position if the skeleton lacks it, or slightly above the centre of the mesh's sphere
// without a skeleton. The rotation is the actor's own in each case.
void CoBattleActor::GetCameraFocus(Transform& out) const
{
    out = Transform();
    Entity* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (CoTransform* transform = owner->GetTransform())
        out = Transform::Set(transform->GetWorldPosition(), transform->GetWorldRotation());
    const CoRenderMesh* mesh = owner->GetComponent<CoRenderMesh>();
    IActionBody& body = ActionBodyHooks::Get();
    if (body.HasSkeleton(owner))
    {
        static const Name s_head = Name::Intern("Head", Name::KeepText);
        Transform head;
        if (body.GetJointWorldTransform(owner, s_head, head))
        {
            out.position = head.position;
            // Lowers the point by 15% of the mesh's height: 0.3 for a mesh 2 units tall.
            if (mesh != nullptr)
                out.position.y -= 0.15f * (mesh->worldBox.max.y - mesh->worldBox.min.y);
        }
        else
            out.position.y += 4.0f;
    }
    else if (mesh != nullptr)
        out.position = mesh->sphere.centre + vec3(0.0f, 0.2f * mesh->sphere.radius, 0.0f);
    // The limit is a world height, not a distance above the actor, and it applies to each of the
    // cases above.
    out.position.y = std::min(out.position.y, MaxTrackingHeight);
}

// Without a projectile or a target the script's trigger is sent straight away. With both, a
// projectile is launched instead and no trigger is sent from here.
void CoBattleActor::FireGameplayEvent(const BattleActionData& action)
{
    const s32 targetSlot = ActionTargetSlot();
    CoBattleActor* target = Battle::GetActor(Battle::Get().currentTarget) != nullptr ? Battle::GetActor(targetSlot)
                                                                                     : nullptr;
    if (action.ProjectileProto.Get() == nullptr || target == nullptr)
    {
        BattleScript::ActionTrigger();
        return;
    }
    // A projectile that cannot be made launches nothing and sends no trigger.
    if (!CoBattleProjectile::Spawn(action.ProjectileProto.Get(), GetOwner(), target->GetOwner()))
        Log::Get().Printf(kLogGame, kLogWarning, "battle: the action's projectile did not launch");
    else
        BattleCamera::OnActorChanged(targetSlot);
}

// Keeps the idle effect running only while the actor is not busy. An effect that ended by itself
// has no instance any more, so it is spawned again on the next idle update.
void CoBattleActor::UpdateIdleEffect(bool busy)
{
    EffectManager* effects = EffectManager::Get();
    if (!IdleEffect.IsValid() || effects == nullptr)
        return;
    const bool shown = effects->GetInstance(m_idleEffect) != nullptr;
    if (!busy && !shown)
    {
        EffectSpawn spawn;
        spawn.effect = IdleEffect;
        spawn.worldIndex = 3;
        spawn.target = GetOwner() != nullptr ? GetOwner()->GetHandle() : -1;
        m_idleEffect = effects->SpawnEffect(spawn);
    }
    else if (busy && shown)
    {
        effects->StopEffect(m_idleEffect, false);
        m_idleEffect = EffectHandle();
    }
}

// Moves the actor back to its home in 0.15 s of scaled time. It waits while an animation node is
// held or a sticky reaction lasts, and does nothing for an actor without a home or a skeleton.
void CoBattleActor::GlideHome(float step)
{
    CoTransform* transform = GetTransform(this);
    // A finished glide keeps the actor at home; a snap (the blend set to 1) puts it there at once.
    if (!m_homeSet || m_sticky || transform == nullptr || m_node != nullptr ||
        !ActionBodyHooks::Get().HasSkeleton(GetOwner()))
        return;
    // The start is taken only at blend 0, the value each new animation sets. Taking it on later
    // steps would shift the start along with the actor and spoil the even motion.
    if (m_returnBlend == 0.0f)
    {
        m_returnStartPosition = transform->GetWorldPosition();
        m_returnStartRotation = transform->GetWorldRotation();
    }
    // The factor is 1 / 0.15, so a step of 0.03 s adds 0.2 and five such steps complete the way.
    // The blend is capped at 1 to keep the actor from passing its home.
    m_returnBlend = m_returnBlend + step * 6.6666665f < 1.0f ? m_returnBlend + step * 6.6666665f : 1.0f;
    const vec3 position = m_returnStartPosition + (m_homePosition - m_returnStartPosition) * m_returnBlend;
    transform->SetWorldTransform(position, quat::Slerp(m_returnStartRotation, m_homeRotation, m_returnBlend));
}

void CoBattleActor::Tick(float dt)
{
    if (VandrelMegaphoneHack)
    {
        // The prop rides the megaphone joint of the enemy that carries it.
        Entity* owner = FindMegaphoneOwner();
        Transform joint;
        CoTransform* transform = GetTransform(this);
        if (owner != nullptr && transform != nullptr &&
            ActionBodyHooks::Get().GetJointWorldTransform(owner, Name::Intern("Megaphone1"), joint))
            transform->SetWorldTransform(joint.position, Find(owner)->m_homeRotation);
        // The prop has no clock, events or idle effect of its own; following the joint is all it
        // does.
        return;
    }
    // All timing below uses this scaled step: at rate 0.5, a dt of 0.02 s advances the action by
    // 0.01 s.
    const float step = dt * m_playbackRate;
    m_busyTime = m_busyTime - step > 0.0f ? m_busyTime - step : 0.0f;
    if (const BattleActionData* action = GetAction(m_currentAnim))
    {
        m_currentFrame = s32(std::floor(m_actionTime / kBattleFrameTime));
        if (FiresInStep(action->GameplayEventFrame, m_actionTime, step))
            FireGameplayEvent(*action);
        if (FiresInStep(action->CameraZoomFrame, m_actionTime, step))
            (void)BattleScript::InternalCallback("onAnimCameraZoomEvent");
        // With CameraCutFrame at -1 the cut comes 10 frames before the gameplay event: event 25
        // cuts at 15. An event earlier than frame 10 gives a negative frame, so no cut is sent.
        const s32 cutFrame = action->CameraCutFrame != -1 ? action->CameraCutFrame : action->GameplayEventFrame - 10;
        if (FiresInStep(cutFrame, m_actionTime, step))
            (void)BattleScript::InternalCallback("onAnimCameraCutEvent");
        // A Special shows its impact when its cutscene ends, not at a frame. The flag is cleared
        // once used, so that the effect appears once.
        const bool impact = m_currentAnim == kBATTLEANIM_Special
                                ? m_cutsceneFinished
                                : FiresInStep(action->ImpactEventFrame, m_actionTime, step);
        if (impact)
        {
            m_cutsceneFinished = false;
            if (action->ImpactEffect.IsValid())
                SpawnImpactEffect(m_currentAnim, ActionTargetSlot());
        }
        // Advanced only after the checks above, which test the window from the old time to the new
        // one. Advancing first would skip an event at frame 0.
        m_actionTime += step;
    }
    const bool busy = IsBusy();
    if (m_flee && !busy)
    {
        // Cleared before the message goes out, so the actor is hidden once per flight.
        m_flee = false;
        if (Entity* owner = GetOwner())
            Message::Deliver(new HideMessage(), *owner);
    }
    else if (CoTransform* transform = GetTransform(this); busy && m_turning && m_homeSet && transform != nullptr)
    {
        m_turnElapsed += step;
        // A turn time of practically zero counts as finished at once, which also avoids dividing
        // by it.
        float f = kTurnTime - 0.00001f < 0.0f ? 1.0f : m_turnElapsed / kTurnTime;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        // The curve starts and ends slowly: a quarter of the time gives about 0.16 of the turn,
        // and half the time gives half.
        transform->SetWorldTransform(transform->GetWorldPosition(),
                                     quat::Slerp(m_turnFrom, m_turnTo, 3.0f * f * f - 2.0f * f * f * f));
    }
    if (!busy)
        GlideHome(step);
    UpdateIdleEffect(busy);
}
