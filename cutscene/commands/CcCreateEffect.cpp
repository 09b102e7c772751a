/*
 * Spawns an effect in the cutscene's world, either at a place in the cutscene's frame or tied to
 * an actor, and controls how long it lives. Preload gets the effect's resources loading ahead of
 * time; Start applies the content filter, works out a position and rotation and hands them to
 * Spawn, which keeps the handle in m_effect. From then on that handle links the command to the
 * effect: Update stops it after Duration steps, IsDone watches it, and the destructor stops what
 * is left. An effect that was filtered out or not spawned leaves the handle empty.
 */
#include "cutscene/commands/CcCreateEffect.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/RsHandleWord.h"
#include "resources/Clumps.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

// Stops the effect with false, the value Update passes for a HardStop, so it does not linger after
// the cutscene. KeepAliveAfterCutscene spares the effect but not the clump, which belongs to this
// command and is destroyed either way.
CcCreateEffectBase::~CcCreateEffectBase()
{
    EffectManager* effects = EffectManager::Get();
    if (IsStarted() && !KeepAliveAfterCutscene && effects && effects->GetInstance(m_effect))
        effects->StopEffect(m_effect, false);
    if (m_clump)
        m_clump->Destroy();
    m_clump = nullptr;
}

bool CcCreateEffectBase::Preload(float timeUntilStart, bool blocking)
{
    (void)timeUntilStart, (void)blocking;
    // The clump is made once, so repeated calls do not load it again. If Create returns null, the
    // next call tries again.
    if (!m_clump && Effect_.IsValid())
    {
        m_clump = ClumpRef::Create(Effect_.GetWord());
        if (m_clump)
        {
            (void)m_clump->AddRef(1);
            m_clump->Load(1);
        }
    }
    return true; // an effect never holds the timeline up
}

void CcCreateEffectBase::Update(float dt)
{
    (void)dt;
    // Steps count calls, not time, so dt plays no part. With Duration 3 the third call stops the
    // effect. With Duration 0 the equality never holds, since the count is already 1 at the first
    // test.
    ++m_steps;
    EffectManager* effects = EffectManager::Get();
    if (effects && (m_steps == Duration || IsSkipped()))
    {
        effects->StopEffect(m_effect, !HardStop);
        // Forgetting the handle leaves a softly stopped effect to finish by itself; the destructor
        // would otherwise still find it and stop it hard.
        m_effect = EffectHandle();
    }
}

// A Duration of 0 or less is done immediately, so an effect without a time limit does not hold the
// timeline up; it plays on until it ends or the destructor stops it. Otherwise the command is also
// done as soon as the effect's instance is gone, even before Duration.
bool CcCreateEffectBase::IsDone()
{
    const EffectManager* effects = EffectManager::Get();
    return IsSkipped() || Duration <= 0 || m_steps > Duration || !effects || !effects->GetInstance(m_effect);
}

// Each flag can only reject, so they combine: with GoreOnly and NoGoreOnly both set, the effect is
// shown under neither gore setting. The options are read when Start asks; changing them later does
// not affect an effect already spawned.
bool CcCreateEffectBase::PassesContentFilter() const
{
    CutsceneServices& services = CutsceneServices::Get();
    const bool gore = services.IsGoreEnabled();
    return !((!gore && GoreOnly) || (gore && NoGoreOnly) || (services.IsProfanityEnabled() && NoProfanityOnly));
}

void CcCreateEffectBase::PlaceThroughOrigin(vec3& position, quat& rotation) const
{
    const mat4 placed = CutsceneHelpers::CutsceneToWorldMatrix(Euler(Orientation.x, Orientation.y, Orientation.z),
                                                               Position);
    // Row 3 of the matrix holds the translation. The rotation is taken from the same matrix and
    // normalized, because the conversion may leave it slightly off unit length.
    position = placed.Row(3);
    rotation = quat::FromMatrix(placed);
    (void)quat::Normalize(rotation);
}

void CcCreateEffectBase::Spawn(const vec3& position, const quat& rotation, Entity* owner)
{
    EffectManager* effects = EffectManager::Get();
    const Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    if (!effects)
        return;
    EffectSpawn spawn;
    spawn.effect = Effect_;
    spawn.position = position;
    spawn.rotation = rotation;
    // Without a current cutscene the effect goes to world 0.
    spawn.worldIndex = cutscene ? cutscene->worldIndex : 0;
    EntityRef ownerRef;
    EntityRef::FromObject(owner, ownerRef);
    // The effect is given the owner's reference index, not a pointer to the entity.
    spawn.target = ownerRef.Index();
    m_effect = effects->SpawnEffect(spawn);
}

void CcCreateEffect::Start()
{
    if (!PassesContentFilter())
        return;
    vec3 position;
    quat rotation;
    PlaceThroughOrigin(position, rotation);
    Spawn(position, rotation, nullptr);
}

// An actor that cannot be found means no effect at all, not one at the cutscene's origin. Without
// Attach, or for an actor without a transform, Position and Orientation are read in the cutscene's
// frame and the actor serves only as owner.
void CcActorCreateEffect::Start()
{
    if (!PassesContentFilter())
        return;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    if (!actor)
        return;
    CoTransform* transform = actor->GetTransform();
    const quat offsetRotation = Euler::ToQuat(Euler(Orientation.x, Orientation.y, Orientation.z));
    vec3 position;
    quat rotation;
    if (Attach && transform)
    {
        // Here Position is an offset in the actor's own frame: for an unrotated actor at (10, 0,
        // 0), an offset of (0, 2, 0) puts the effect at (10, 2, 0).
        const Transform placed =
            Transform::Multiply(transform->GetWorldTransform(), Transform{Position, offsetRotation});
        position = placed.position;
        rotation = placed.rotation;
    }
    else
        PlaceThroughOrigin(position, rotation);
    Spawn(position, rotation, actor);
    EffectInstanceBase* instance = EffectManager::Get() ? EffectManager::Get()->GetInstance(m_effect) : nullptr;
    // Takes the offset relative to the actor, not the world placement computed above, which
    // already contains the actor's transform and would count it twice.
    if (instance && Attach && transform)
        instance->FollowTransform(transform, Position, offsetRotation);
}

// Expands to the member's name as text and its position, so renaming a member also renames the
// attribute. Effect_ is declared by hand to lose its underscore.
#define QUILL_ATTR(Class, m) #m, QUILL_MEMBER_POSITION(Class, m)

void CcCreateEffectBase::DeclareAttributes(AttributeArray& list)
{
    DeclareCommandAttribute<RsRef<Effect>>(list, "Effect", QUILL_MEMBER_POSITION(CcCreateEffectBase, Effect_),
                                           "The name of the effect that will be spawned.", "Filename:RsRef<Effect>");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcCreateEffectBase, Orientation),
                                  "The orientation that the effect faces.", "Vector3:vec3");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcCreateEffectBase, KeepAliveAfterCutscene),
                                  "If true, the effect will not be destroyed when the cutscene ends. It will be left "
                                  "in the game world.",
                                  "Boolean:bool");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcCreateEffectBase, Position),
                                  "The position in the world that the effect is placed at.", "Vector3:vec3");
    DeclareCommandAttribute<s32>(list, QUILL_ATTR(CcCreateEffectBase, Duration),
                                 "How long (maximum) the effect will last before being killed", "Numeric:int:0");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcCreateEffectBase, HardStop),
                                  "Hard stop the effect when cutscene command duration has elapsed.",
                                  "Boolean:bool:false");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcCreateEffectBase, GoreOnly),
                                  "If true, the effect will be shown only if gore is enabled.", "Boolean:bool:false");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcCreateEffectBase, NoGoreOnly),
                                  "If true, the effect will be shown only if gore is disabled.", "Boolean:bool:false");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcCreateEffectBase, NoProfanityOnly),
                                  "If true, the effect will be shown only if profanity is disabled.",
                                  "Boolean:bool:false");
}

void CcCreateEffect::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Spawn Effect", "Spawns a new instance of the named effect in the world.", "Group");
    DeclareControllingActorMeta(list);
}

void CcActorCreateEffect::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Actor Spawn Effect", "Spawns a new instance of the named effect in the world.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorCreateEffect, ActorName),
                                  "The name of the actor that is making the sound.", "ControllingActor:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorCreateEffect, Attach),
                                  "If true, attach the effect to the actor's world position", "Boolean:bool:true");
}

#undef QUILL_ATTR

// The null creator goes with a class that leaves Start, GetOrderKey and Clone to its subclasses.
// Both subclasses name it as parent and do not repeat its attributes in their own lists.
QUILL_RTTI_DEFINE(CcCreateEffectBase, CutsceneCommand, MemoryTag::Object, nullptr,
                  &CcCreateEffectBase::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcCreateEffect, CcCreateEffectBase, MemoryTag::Object, RTTICreate<CcCreateEffect>,
                  &CcCreateEffect::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorCreateEffect, CcCreateEffectBase, MemoryTag::Object, RTTICreate<CcActorCreateEffect>,
                  &CcActorCreateEffect::DeclareAttributes, nullptr)
