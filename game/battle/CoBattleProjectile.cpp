/*
 * Carries the hit of a battle action from the thrower to the target as the playback of one
 * animation. Spawn makes the entity and calls Launch, which places it, turns it to the target and
 * scales the clip's root motion to the distance; from there the animation listener callbacks drive
 * it. A completed playback shows the impact, destroys the entity and fires the script's action
 * trigger, while a playback that is deleted early just clears m_node, and no hit follows.
 */
#include "game/battle/CoBattleProjectile.h"

#include "anim/blend/AnimationPriority.h"
#include "core/Log.h"
#include "core/Shapes.h"
#include "effects/Effect.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleScript.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "world/EffectManager.h"

QUILL_RTTI_DEFINE(CoBattleProjectile, Component, MemoryTag::Object, RTTICreate<CoBattleProjectile>,
                  &CoBattleProjectile::DeclareAttributes, nullptr)

namespace
{
// Where the segment from start to the box's centre enters the box (the centre when it starts
// inside).
vec3 EntryPoint(const vec3& start, const Box3& box)
{
    const vec3 centre = (box.min + box.max) * 0.5f;
    const vec3 way = centre - start;
    float enter = 0.0f;
    const float from[3] = {start.x, start.y, start.z};
    const float along[3] = {way.x, way.y, way.z};
    const float low[3] = {box.min.x, box.min.y, box.min.z};
    const float high[3] = {box.max.x, box.max.y, box.max.z};
    // The largest of the axes' entry fractions counts, since a point is inside the box only when
    // it is within the bounds of all three axes. From (0, 0, 0) to a box spanning (8, -1, -1) to
    // (12, 1, 1) the way is (10, 0, 0), x gives 0.8 and 1.2, and the entry point is (8, 0, 0).
    for (int axis = 0; axis < 3; ++axis)
    {
        // No movement along this axis means the start already has the centre's coordinate, so the
        // axis sets no limit and a division by zero is avoided.
        if (along[axis] == 0.0f)
            continue;
        const float a = (low[axis] - from[axis]) / along[axis];
        const float b = (high[axis] - from[axis]) / along[axis];
        const float near = a < b ? a : b;
        if (near > enter)
            enter = near;
    }
    return enter > 0.0f && enter < 1.0f ? start + way * enter : centre;
}
} // namespace

CoBattleProjectile::~CoBattleProjectile()
{
    // The node still holds this object as its listener, so it has to be released before the object
    // goes.
    if (m_node != nullptr)
        ActionBodyHooks::Get().ReleaseAnimation(m_node, false);
}

void CoBattleProjectile::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("InitialJoint", false, QUILL_MEMBER_POSITION(CoBattleProjectile, InitialJoint)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("TrailEffect", false,
                                                   QUILL_MEMBER_POSITION(CoBattleProjectile, TrailEffect)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("ImpactEffect", false,
                                                   QUILL_MEMBER_POSITION(CoBattleProjectile, ImpactEffect)));
    list.Add(new ReferenceAttribute<RsRef<AnimResource>>("MotionAnim", false,
                                                         QUILL_MEMBER_POSITION(CoBattleProjectile, MotionAnim)));
}

bool CoBattleProjectile::Spawn(RTTIPrototype* prototype, Entity* launcher, Entity* target)
{
    Entity* entity = Battle::CreateWorldEntity(2, prototype, vec3(), quat());
    CoBattleProjectile* projectile = entity != nullptr ? entity->GetComponent<CoBattleProjectile>() : nullptr;
    if (projectile == nullptr)
        return false;
    projectile->Launch(launcher, target);
    return true;
}

void CoBattleProjectile::Launch(Entity* launcher, Entity* target)
{
    IActionBody& body = ActionBodyHooks::Get();
    Entity* owner = GetOwner();
    CoTransform* transform = GetTransform(this);
    if (owner == nullptr || transform == nullptr || !body.HasSkeleton(owner))
        return;
    if (CoRenderMesh* mesh = owner->GetComponent<CoRenderMesh>())
        mesh->flags &= ~u32(MeshInstance::kFadeInAllowed);
    if (!MotionAnim.IsValid())
        return;

    if (launcher != nullptr && body.HasSkeleton(launcher))
    {
        Transform joint;
        if (!InitialJoint.IsEmpty() && body.GetJointWorldTransform(launcher, InitialJoint, joint))
            transform->SetWorldTransform(joint.position, joint.rotation);
    }
    else if (CoTransform* from = launcher != nullptr ? launcher->GetTransform() : nullptr)
        transform->SetWorldTransform(from->GetWorldPosition(), from->GetWorldRotation());

    // Read after the placement above, because aim, direction and flight length are all measured
    // from the launch point.
    const vec3 start = transform->GetWorldPosition();
    vec3 aim = start;
    vec3 direction;
    const CoRenderMesh* mesh = target != nullptr ? target->GetComponent<CoRenderMesh>() : nullptr;
    if (mesh != nullptr)
    {
        aim = EntryPoint(start, mesh->worldBox);
        direction = (mesh->worldBox.min + mesh->worldBox.max) * 0.5f - start;
    }
    else if (CoTransform* to = target != nullptr ? target->GetTransform() : nullptr)
    {
        aim = to->GetWorldPosition();
        aim.y = aim.y > kMinimumAimHeight ? aim.y : kMinimumAimHeight;
        direction = aim - start;
    }
    transform->SetWorldTransform(start, quat::FromDirection(vec3::GetNormalized(direction), vec3(0.0f, 1.0f, 0.0f)));

    const float frames = body.GetAnimationLength(MotionAnim) * body.GetAnimationFrameRate(MotionAnim);
    if (frames < 1.0f)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "battle projectile: the motion is shorter than a frame");
        return;
    }
    AnimPlayback playback;
    playback.animation = MotionAnim;
    playback.nodeName = Name::Intern("Root");
    playback.layer = kAP_Cinematic;
    playback.blendIn = 0.0f;
    // Distance per frame: an aim point 12 units away and a clip of 0.5 s at 30 frames a second
    // give 12 / 15 = 0.8. Without a target the aim is the start, so the scale is 0.
    playback.rootMotionScale = vec3(1.0f, 1.0f, (aim - start).Length() / frames);
    m_node = body.PlayAnimation(owner, playback, this);

    EffectManager* effects = EffectManager::Get();
    if (TrailEffect.IsValid() && effects != nullptr)
    {
        EffectSpawn spawn;
        spawn.effect = TrailEffect;
        spawn.position = transform->GetWorldPosition();
        spawn.rotation = transform->GetWorldRotation();
        spawn.worldIndex = 2;
        spawn.parent = transform;
        spawn.target = owner->GetHandle();
        (void)effects->SpawnEffect(spawn);
    }
}

void CoBattleProjectile::OnPlaybackCompleted()
{
    // Cleared first, so that the destructor, once Destroy takes effect, doesn't release a playback
    // that has already ended.
    m_node = nullptr;
    Entity* owner = GetOwner();
    CoTransform* transform = GetTransform(this);
    EffectManager* effects = EffectManager::Get();
    if (ImpactEffect.IsValid() && effects != nullptr && transform != nullptr)
    {
        EffectSpawn spawn;
        spawn.effect = ImpactEffect;
        spawn.position = transform->GetWorldPosition();
        spawn.worldIndex = 2;
        (void)effects->SpawnEffect(spawn);
    }
    if (owner != nullptr && !owner->IsDestroyPending())
        owner->Destroy();
    // With no current actor in the battle (-1) there is no action to trigger, so a late landing
    // just shows its impact.
    if (Battle::Get().currentActor != -1)
        BattleScript::ActionTrigger();
}
