#pragma once

#include "anim/data/AnimEvent.h"
#include "anim/data/AnimEventServices.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "reflection/SoundCue.h"

class CoTransform;

// The engine's gameplay events. Each fired copy starts with its runtime state empty; sounds and
// effects reach the program through IAnimEventServices, and every kind does nothing when its
// joint, skeleton, cue or effect is missing.

// Plays a sound at the event; with StopAtEnd the sound stops when the copy ends, otherwise it plays
// on. While the copy lives the sound follows the event and its "player" parameter says whether the
// animated entity is the local player's (1) or not (0).
class AnimEvent_PlaySound final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_PlaySound)
public:
    AnimEvent_PlaySound() = default;
    AnimEvent_PlaySound(const AnimEvent_PlaySound& other);

    AnimEvent* Clone() const override;
    bool Update(Skeleton* skeleton, Entity* entity, float dt) override;
    void Start(Skeleton* skeleton, Entity* entity) override;
    void Stop(Skeleton* skeleton) override;

    static void DeclareAttributes(AttributeArray& list);

    SoundCue Sound;
    AnimEventSound PlayingSound;
    s32 PlayerParameter = -1;
    bool StopAtEnd = false;

private:
    void UpdatePlayerParameter(IAnimEventServices& services, const Entity* entity);
};

// Spawns an effect at the event; with AttachToJoint it follows the event while the copy lives,
// with StopOnAnimEnd it stops when the copy ends.
class AnimEvent_SpawnParticles final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_SpawnParticles)
public:
    AnimEvent_SpawnParticles() { UseTransform = true; }
    AnimEvent_SpawnParticles(const AnimEvent_SpawnParticles& other);

    AnimEvent* Clone() const override;
    bool Update(Skeleton* skeleton, Entity* entity, float dt) override;
    void Start(Skeleton* skeleton, Entity* entity) override;
    void Stop(Skeleton* skeleton) override;

    static void DeclareAttributes(AttributeArray& list);

    RsRef<Effect> ParticleSystem;
    bool AttachToJoint = true;
    bool StopOnAnimEnd = false;
    AnimEventEffect PlayingEffect;
};

// Spawns an entity from a named prototype, placed at the event or parented under the joint; the
// entity lives exactly as long as the copy. A name that finds no prototype is forgotten.
class AnimEvent_SpawnEntity final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_SpawnEntity)
public:
    AnimEvent_SpawnEntity() = default;
    AnimEvent_SpawnEntity(const AnimEvent_SpawnEntity& other);
    ~AnimEvent_SpawnEntity() override;

    AnimEvent* Clone() const override;
    bool Update(Skeleton* skeleton, Entity* entity, float dt) override;
    void Start(Skeleton* skeleton, Entity* entity) override;
    void Stop(Skeleton* skeleton) override;

    static void DeclareAttributes(AttributeArray& list);

    Name Prototype;
    bool AttachToJoint = true;
    vec3 RotOffsetEuler; // degrees
    EntityRef SpawnedEntity;

private:
    void DestroySpawned();
};

// Destroys the first entity attached at the joint.
class AnimEvent_RemoveEntity final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_RemoveEntity)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton* skeleton, Entity* entity) override;
};

// Hides the entities attached at the joint. With UnhideAtEnd they are shown again when the copy
// ends, which is at its first update: such a copy shows them again at once. A copy without it
// stays alive, doing nothing, until the skeleton is torn down. The skeleton ends copies only by
// their own answer, so there is no way to keep them hidden until the clip ends.
class AnimEvent_HideAttachment final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_HideAttachment)
public:
    AnimEvent_HideAttachment() = default;
    AnimEvent_HideAttachment(const AnimEvent_HideAttachment& other);

    AnimEvent* Clone() const override;
    bool Update(Skeleton* skeleton, Entity* entity, float dt) override;
    void Start(Skeleton* skeleton, Entity* entity) override;
    void Stop(Skeleton* skeleton) override;

    static void DeclareAttributes(AttributeArray& list);

    bool UnhideAtEnd = false;
    Array<EntityRef> HiddenEntities;

private:
    EntityRef m_animated;
};

// Shows the entities attached at the joint.
class AnimEvent_UnhideAttachment final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_UnhideAttachment)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton* skeleton, Entity* entity) override;
};

// Hands the step to the entity's locomotion, which picks the surface's effect and sound.
class AnimEvent_Footstep final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_Footstep)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton* skeleton, Entity* entity) override;

    static void DeclareAttributes(AttributeArray& list);

    bool PlayFX = true;
    bool PlaySound = true;
};

// Does nothing: lists that name it load.
class AnimEvent_GoRagdoll final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_GoRagdoll)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton*, Entity*) override {}
};

namespace AnimEventKinds
{
// Makes sure every kind above is registered (the registration lives in a static library).
void RegisterTypes();
// The entities whose transforms hang under the joint's attachment, in child order; none when the
// skeleton, the joint or its attachment is missing.
void ListEntitiesAtJoint(Skeleton* skeleton, const Name& joint, Array<Entity*>& out);
} // namespace AnimEventKinds
