#include "game/battle/CoBattleActor.h"

#include "anim/data/AnimResource.h"
#include "core/Enum.h"
#include "cutscene/Cutscene.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleScript.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "render/CoRenderMesh.h"

#include <cmath>
#include <cstdio>

QUILL_RECORD_DEFINE(BattleActionData, &BattleActionData::DeclareAttributes)
QUILL_RTTI_DEFINE(CoBattleActor, Component, MemoryTag::Object, RTTICreate<CoBattleActor>,
                  &CoBattleActor::DeclareAttributes, nullptr)

namespace
{
// 1/30 s in single precision: frame F stands for F x this.
constexpr float kBattleFrameTime = 0.033333335f;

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
            RsHandle::Read(stream, handle, typeid(AnimResource));
            value.entries[index] = RsRef<AnimResource>(handle);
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
        RsHandle::Read(stream, handle, typeid(AnimResource));
        s32 index = -1;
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
    list.Add(new ReferenceAttribute<bool>("TalkInsteadOfAttack", false,
                                          QUILL_MEMBER_POSITION(BattleActionData, TalkInsteadOfAttack)));
}

void CoBattleActor::RegisterEnums()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    for (s32 i = 0; i < kBATTLEANIM_Count; ++i)
        Enum::AddValue(typeid(BattleAnim), kBattleAnimNames[i], i);
    Enum::AddValue(typeid(BattleAnim), "kBATTLEANIM_NONE", -1);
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
    list.Add(new ReferenceAttribute<RsRef<Cutscene>>("TransformationCutscene", false,
                                                     QUILL_MEMBER_POSITION(CoBattleActor, TransformationCutscene)));
    list.Add(new ReferenceAttribute<bool>("VandrelMegaphoneHack", false,
                                          QUILL_MEMBER_POSITION(CoBattleActor, VandrelMegaphoneHack)));
    list.Add(new ReferenceAttribute<bool>("Targettable", false, QUILL_MEMBER_POSITION(CoBattleActor, Targettable)));
    list.Add(
        new ReferenceAttribute<bool>("StickyHitReact", false, QUILL_MEMBER_POSITION(CoBattleActor, StickyHitReact)));
    list.Add(new ReferenceAttribute<float>("MaxTrackingHeight", false,
                                           QUILL_MEMBER_POSITION(CoBattleActor, MaxTrackingHeight)));
    list.Add(
        new ReferenceAttribute<float>("UIEffectOffset", false, QUILL_MEMBER_POSITION(CoBattleActor, UIEffectOffset)));
    list.Add(
        new ReferenceAttribute<bool>("IsImmuneToCards", false, QUILL_MEMBER_POSITION(CoBattleActor, IsImmuneToCards)));
}

CoBattleActor::CoBattleActor() = default;
CoBattleActor::~CoBattleActor() = default;

CoBattleActor* CoBattleActor::Find(const Entity* entity)
{
    return entity != nullptr ? entity->GetComponent<CoBattleActor>() : nullptr;
}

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

void CoBattleActor::Teleport(const vec3& position, const quat& rotation)
{
    if (CoTransform* transform = GetTransform(this))
        transform->SetWorldTransform(position, rotation);
    SetHome(position, rotation);
}

void CoBattleActor::Revive()
{
    if (m_alive || VandrelMegaphoneHack)
        return;
    m_alive = true;
    (void)PlayBattleAnim(kBATTLEANIM_GetUp, false, false);
}

bool CoBattleActor::PlayBattleAnim(s32 kind, bool hold, bool loop)
{
    (void)hold;
    (void)loop;
    if (!m_alive || kind < 0 || kind >= kBATTLEANIM_Count)
        return false;
    m_returnBlend = 0.0f;
    if (!Anims.entries[kind].IsValid())
    {
        if (kind == kBATTLEANIM_Special)
            return PlayBattleAnim(kBATTLEANIM_Magic, false, false);
        return false;
    }
    if (kind == kBATTLEANIM_Flee)
        m_flee = true;
    // The home is taken from where the actor stands when nothing holds it yet.
    CoTransform* transform = GetTransform(this);
    if (!m_homeSet && m_busyTime <= 0.0f && transform != nullptr)
        SetHome(transform->GetWorldPosition(), transform->GetWorldRotation());
    // Skeletal playback belongs to the animation layer; an actor without a skeleton plays no
    // animation, but an action still keeps it busy until its gameplay event.
    if (const BattleActionData* action = GetAction(kind))
    {
        const float eventTime = float(action->GameplayEventFrame) * kBattleFrameTime;
        if (eventTime > m_busyTime)
            m_busyTime = eventTime;
    }
    m_currentAnim = kind;
    m_actionTime = 0.0f;
    m_currentFrame = -1;
    return true;
}

bool CoBattleActor::FiresInStep(s32 frame, float actionTime, float step)
{
    if (frame < 0)
        return false;
    const float time = float(frame) * kBattleFrameTime;
    return actionTime <= time && time < actionTime + step;
}

void CoBattleActor::Tick(float dt)
{
    const float step = dt * m_playbackRate;
    m_busyTime = m_busyTime - step > 0.0f ? m_busyTime - step : 0.0f;
    if (const BattleActionData* action = GetAction(m_currentAnim))
    {
        m_currentFrame = s32(std::floor(m_actionTime / kBattleFrameTime));
        if (FiresInStep(action->GameplayEventFrame, m_actionTime, step))
            BattleScript::ActionTrigger();
        if (FiresInStep(action->CameraZoomFrame, m_actionTime, step))
            (void)BattleScript::InternalCallback("onAnimCameraZoomEvent");
        const s32 cutFrame = action->CameraCutFrame != -1 ? action->CameraCutFrame : action->GameplayEventFrame - 10;
        if (FiresInStep(cutFrame, m_actionTime, step))
            (void)BattleScript::InternalCallback("onAnimCameraCutEvent");
        m_actionTime += step;
    }
    const bool busy = m_busyTime > 0.0f;
    if (m_flee && !busy)
    {
        m_flee = false;
        if (Entity* owner = GetOwner())
        {
            HideMessage* message = new HideMessage();
            Message::Deliver(message, *owner);
        }
        return;
    }
    // Glide home over 0.15 s of scaled time once the actor is free.
    CoTransform* transform = GetTransform(this);
    if (!m_homeSet || busy || transform == nullptr || m_returnBlend >= 1.0f)
        return;
    if (m_returnBlend == 0.0f)
    {
        m_returnStartPosition = transform->GetWorldPosition();
        m_returnStartRotation = transform->GetWorldRotation();
    }
    m_returnBlend = m_returnBlend + step * 6.6666665f < 1.0f ? m_returnBlend + step * 6.6666665f : 1.0f;
    const vec3 position = m_returnStartPosition + (m_homePosition - m_returnStartPosition) * m_returnBlend;
    transform->SetWorldTransform(position, quat::Slerp(m_returnStartRotation, m_homeRotation, m_returnBlend));
}
