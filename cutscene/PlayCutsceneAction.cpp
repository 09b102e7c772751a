/*
 * Plays a cutscene as one step of an action sequence. Activation has the manager create the
 * cutscene, binds its actors and places its origin, and only then starts it and begins listening.
 * After that `ref` carries the state: Tick reports progress while it is set and success once it is
 * null.
 */
#include "cutscene/PlayCutsceneAction.h"

#include "core/Matrix.h"
#include "cutscene/Cutscene.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "render/CoRenderMesh.h"

namespace
{
// Walks from the type itself up through its parents, so an entity of a derived prototype matches
// too. A null type gives false.
bool IsNamedKind(const RTTIType* type, const Name& name)
{
    for (; type; type = type->GetParent())
        if (type->GetName() == name)
            return true;
    return false;
}

// The first rendered entity of the first world made from the prototype (or one below it).
Entity* FindRenderedEntityOf(const Name& prototype)
{
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation ? simulation->GetWorld(0) : nullptr;
    if (!world)
        return nullptr;
    Array<Component*> meshes(MemoryTag::Entity);
    world->GetComponentsOfClass(CoRenderMesh::StaticType(), meshes);
    for (Component* mesh : meshes)
    {
        // Skips meshes without an owner and entities that are already on their way out.
        Entity* entity = mesh->GetOwner();
        if (entity && !entity->IsDestroyPending() && IsNamedKind(entity->GetType(), prototype))
            return entity;
    }
    return nullptr;
}
} // namespace

QUILL_RTTI_DEFINE(PlayCutsceneAction, Action, MemoryTag::Entity, RTTICreate<PlayCutsceneAction>, nullptr, nullptr)

PlayCutsceneAction::PlayCutsceneAction(const Array<Binding>& bindings, RsRef<Cutscene> cutscene, float x, float y,
                                       float z, float rx, float ry, float rz, float rw)
    : m_cutscene(cutscene), m_originPosition(x, y, z), m_originRotation(rx, ry, rz, rw), m_fromCode(true)
{
    m_bindings = bindings;
}

PlayCutsceneAction::~PlayCutsceneAction()
{
    // `ref` is set just before the listener is added and is null again after a finish or a
    // deactivation, so a set one means there is a registration to remove. Without this the manager
    // would keep a pointer to a deleted action.
    if (ref)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
    ref = nullptr;
}

void PlayCutsceneAction::BindActors(Cutscene& instance) const
{
    // A binding with either name empty is skipped. One whose prototype has no rendered entity
    // still reaches BindActor, with null.
    for (const Binding& binding : m_bindings)
        if (!binding.actorName.IsEmpty() && !binding.prototypeName.IsEmpty())
            instance.BindActor(FindRenderedEntityOf(binding.prototypeName), binding.actorName);
}

void PlayCutsceneAction::OnActivated()
{
    CutsceneManager* manager = CutsceneManager::Get();
    ref = manager ? manager->CreateCutsceneRef(m_cutscene.GetWord(), true) : nullptr;
    if (!ref)
        return;
    Cutscene& instance = *ref->instance;
    if (m_fromCode)
        instance.CutsceneMode = true;
    BindActors(instance);
    // The rotation goes through a matrix and Euler angles, which also makes it unit length and
    // picks one sign of it.
    instance.SetOriginRotation(Euler::ToQuat(Euler::FromMatrix(quat::ToMatrix(m_originRotation))));
    instance.SetOriginPosition(m_originPosition);
    manager->StartCutsceneRef(ref);
    manager->AddListener(this);
}

void PlayCutsceneAction::OnDeactivated()
{
    // After a normal finish `ref` is already null and there is nothing to undo.
    if (!ref)
        return;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(this);
    ref = nullptr;
}

s32 PlayCutsceneAction::Tick(float dt)
{
    (void)dt;
    return ref ? kActionInProgress : kActionSucceeded;
}

s32 PlayCutsceneAction::Think(float dt)
{
    (void)dt;
    // Never reports an end; completion comes from Tick alone.
    return kActionInProgress;
}
