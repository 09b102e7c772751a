/*
 * Brings an actor into a cutscene, by creating it from a prototype or by taking one that already
 * exists, and lets go of it at the end. Preload builds a temporary mesh to get the assets
 * requested early; Start resolves the place, finds or creates the actor, prepares it for animation
 * and replaces the temporary mesh with a clump. m_destroyAtEnd, set in Start, decides whether the
 * destructor removes the actor or returns it to the game. The destructor also gives back the
 * prototype reference, the pinned textures and the clump, so anything added to those must be
 * balanced there.
 */
#include "cutscene/commands/CcCreateEntity.h"

#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/ActorCommandSupport.h"
#include "cutscene/commands/CommandMeta.h"
#include "physics/PhysicsWorld.h"
#include "reflection/RTTIPrototype.h"
#include "render/CoRenderMesh.h"
#include "render/MaterialList.h"
#include "render/RenderResourceCache.h"
#include "render/records/Material.h"
#include "resources/Clumps.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CompiledPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"

#include <cstdio>

namespace
{
// Collision filter of the ground an actor kept after the cutscene is stood on.
constexpr u32 kSnapGroundFilter = 29;

// The name is interned once, at the first call, and compared as a Name after that.
bool IsPlayerOne(const Name& name)
{
    static const Name playerOne = Name::Intern("PlayerOne");
    return name == playerOne;
}

// Companions and players always stand on the ground when a cutscene lets them go.
bool AlwaysSnaps(const Entity* actor)
{
    static const Name companion = Name::Intern("Companion");
    static const Name player = Name::Intern("PlayerGeneric");
    // Walks up the parent types, so types derived from the two named ones count as well.
    for (const RTTIType* type = actor->GetType(); type; type = type->GetParent())
        if (type->GetName() == companion || type->GetName() == player)
            return true;
    return false;
}

// Changes only the height; x and z stay as they are. An actor without a transform, or a cutscene
// world without physics, leaves the actor where it stands.
void SnapToGroundNow(Entity* actor)
{
    CoTransform* transform = actor->GetTransform();
    SimWorld* world = CutsceneHelpers::GetCutsceneWorld(CutsceneHelpers::GetCurrentCutscene());
    auto* physics = world ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    if (!transform || !physics)
        return;
    const vec3 at = transform->GetWorldPosition();
    float height = 0.0f;
    (void)physics->GetGroundHeight(vec3(at.x, at.y + 0.5f, at.z), height, false, kSnapGroundFilter);
    transform->SetWorldPosition(vec3(at.x, height, at.z));
}
} // namespace

CcCreateEntity::~CcCreateEntity()
{
    const CutsceneHelpers* helpers = CutsceneHelpers::Get();
    const bool loopRestart = helpers && helpers->loopRestart;
    // Forced detail counts are given back when the actor outlives this command: it was found
    // rather than created, it is kept alive, or the cutscene is looping. An actor about to be
    // removed takes its count with it.
    if (!(m_destroyAtEnd && !loopRestart))
        for (EntityRef& forced : m_forcedLodActors)
            if (Entity* entity = forced.Get())
                if (CoRenderMesh* mesh = entity->GetComponent<CoRenderMesh>(); mesh && mesh->highDetailCount > 0)
                    --mesh->highDetailCount;
    Entity* actor = m_actor.Get();
    if (IsStarted() && actor && !actor->IsDestroyPending())
    {
        if (m_destroyAtEnd)
        {
            // On a loop restart the actor is left in place instead of being removed.
            if (!loopRestart)
                if (CutsceneHelpers* remover = CutsceneHelpers::Get())
                    remover->RemoveActor(ActorName);
        }
        else
        {
            // An actor that goes back to the game must not keep the root motion mode that Start
            // and Update switched on for the cutscene.
            if (CoSkeleton* skeleton = actor->GetComponent<CoSkeleton>())
                skeleton->SetRelativeRootMotion(false);
            if (SnapToGround || AlwaysSnaps(actor))
                SnapToGroundNow(actor);
        }
    }
    // Releases the reference this command holds on its prototype, for a clone the one added in
    // Clone.
    if (PrototypeName)
        PrototypeName->Release();
    PrototypeName = nullptr;
    DeletePreloadMesh();
    if (!m_pinnedTextures.IsEmpty())
        RenderResourceCache::Release(m_pinnedTextures.Data(), m_pinnedTextures.Count());
    m_pinnedTextures.Free();
    m_forcedLodActors.Free();
    if (m_clump)
        m_clump->Destroy();
    m_clump = nullptr;
}

CutsceneCommand* CcCreateEntity::Clone() const
{
    auto* copy = static_cast<CcCreateEntity*>(CloneByAttributes(*this));
    // The attribute copy shares the pointer; each command releases its own reference.
    if (copy && copy->PrototypeName)
        copy->PrototypeName->AddRef();
    return copy;
}

// Applies the compiled prototype to a mesh component that belongs to no entity, so the mesh and
// its textures are requested before the actor exists. It returns true on every path and so never
// holds the timeline up. An existing m_preloadMesh makes further calls do nothing.
bool CcCreateEntity::Preload(float timeUntilStart, bool blocking)
{
    (void)timeUntilStart, (void)blocking;
    if (IsSkipped() || !PrototypeName || m_preloadMesh)
        return true;
    const CompiledPrototype* compiled = Prototype::GetCompiled(PrototypeName);
    if (!compiled)
        return true;
    m_preloadMesh = new CoRenderMesh();
    if (!compiled->ApplyToObject(m_preloadMesh) || m_preloadMesh->GetMeshSetHandle() == 0)
        return true; // kept until Start or the end deletes it
    // Level 0 is selected before the textures are collected, because that is the level
    // ForceTopLevelOfDetail asks for on the real actor.
    m_preloadMesh->SetLOD(0);
    m_preloadMesh->CollectTextureReferences(true);
    return true;
}

// With a live locator, Position and Orientation are added to the locator's own, component by
// component. The offset is not turned by the locator: one at (100, 0, 50) with Position (1, 0, 0)
// gives (101, 0, 50) whatever way it faces. Angles (0, 90, 0) plus an Orientation of (0, 45, 0)
// give (0, 135, 0). If the locator is missing, the two attributes are used alone.
void CcCreateEntity::ResolvePlace(vec3& position, vec3& orientation) const
{
    position = Position;
    orientation = Orientation;
    if (Locator.IsEmpty())
        return;
    SimWorld* world = CutsceneHelpers::GetCutsceneWorld(CutsceneHelpers::GetCurrentCutscene());
    Entity* locator = world ? world->GetNames().Find(Locator) : nullptr;
    CoTransform* transform = LiveTransform(locator);
    if (!transform)
        return;
    const Euler angles = quat::ToEuler(transform->GetWorldRotation());
    position = position + transform->GetWorldPosition();
    orientation = orientation + vec3(angles.x, angles.y, angles.z);
}

void CcCreateEntity::Start()
{
    m_actor.Release();
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    if (!helpers || !cutscene)
        return;
    vec3 position;
    vec3 orientation;
    ResolvePlace(position, orientation);
    const char* text = ActorName.Text();
    // The name selects the case. PlayerOne, and a name starting with '$' outside a preview, must
    // already exist and is never created. A name starting with '^' is looked up first and created
    // if absent. Any other name is created without a lookup, and so is a '$' name in a preview.
    const bool existing = IsPlayerOne(ActorName) || (text[0] == '$' && !helpers->preview);
    const bool findOrCreate = text[0] == '^';
    Entity* actor = existing || findOrCreate ? CutsceneHelpers::FindActor(ActorName) : nullptr;
    bool created = false;
    if (!existing && !actor)
    {
        CutsceneHelpers::ActorRequest request;
        request.prototype = PrototypeName;
        request.role = ActorName;
        request.worldIndex = cutscene->worldIndex;
        request.position = position;
        request.rotation = Euler::ToQuat(Euler(orientation.x, orientation.y, orientation.z));
        request.team = UseTeamTypeOverride ? cutscene->teamTypeOverride : CutsceneHelpers::kNoTeam;
        actor = helpers->CreateActorEntity(request);
        // Stays false if creation failed, and for an actor that was found; the steps below depend
        // on the difference.
        created = actor != nullptr;
    }
    if (!actor)
        return;
    if (findOrCreate)
    {
        char bound[256];
        // Replaces the leading '^' by '$', so "^Guard" is also bound as "$Guard" and later
        // commands can refer to it as an existing actor. This happens for a found actor and a
        // created one alike.
        std::snprintf(bound, sizeof(bound), "$%s", text + 1);
        cutscene->BindActor(actor, Name::Intern(bound));
    }
    // Dropped only now, after the actor is in place, so that a created actor can take up the same
    // mesh before the temporary one lets go.
    if (m_preloadMesh && m_preloadMesh->GetMeshSetHandle() != 0)
        DeletePreloadMesh();
    EntityRef::FromObject(actor, m_actor);
    // Only an actor this command created may be destroyed by it; a found one survives whatever
    // KeepAliveAfterCutscene says.
    m_destroyAtEnd = created && !KeepAliveAfterCutscene;
    helpers->OnEntityCreated(this, actor);
    if (!EnableGameInteractivity)
        helpers->DisableActor(this, actor);
    // A created actor received its place in the request; a found one stands wherever the game left
    // it and has to be moved here.
    if (!created)
    {
        RaiseActorSettleCounter(actor, 2);
        CutsceneHelpers::PlaceEntity(position, actor, Euler(orientation.x, orientation.y, orientation.z));
    }
    CoSkeleton* skeleton = actor->GetComponent<CoSkeleton>();
    if (!DisableAbsoluteAnimation && skeleton)
    {
        skeleton->SetRelativeRootMotion(true);
        skeleton->SyncEntityTransform(true);
    }
    // Comes before the clump is loaded below, so that resources added to the clump in this step
    // are part of that load.
    helpers->ForceTopLevelOfDetail(this, actor);
    if (ClumpRef* clump = GetClump())
    {
        (void)clump->AddRef(1);
        clump->Load(3);
    }
}

// Does nothing until Start has an actor and a clump exists. It reads m_clump directly, so it never
// creates one.
void CcCreateEntity::LoadHeldAssetsNow()
{
    if (m_clump && m_actor.Get())
        m_clump->LoadNow();
}

void CcCreateEntity::Update(float dt)
{
    (void)dt;
    Entity* actor = m_actor.Get();
    CoSkeleton* skeleton = actor && !DisableAbsoluteAnimation ? actor->GetComponent<CoSkeleton>() : nullptr;
    // Turns the mode back on if something switched it off since Start. The end of another command
    // of this type on the same actor does exactly that when it lets the actor go.
    if (skeleton && !skeleton->IsRelativeRootMotion())
    {
        skeleton->SetRelativeRootMotion(true);
        skeleton->SyncEntityTransform(false);
    }
}

// Raises the mesh's high detail count, switches it to level 0 and records the actor, so that the
// destructor can undo the count. It then gathers the mesh and its materials' textures into the
// clump and pins the textures. Without a mesh nothing happens; without a clump the detail is still
// forced, but nothing is held.
void CcCreateEntity::ForceTopLevelOfDetail(Entity* actor)
{
    CoRenderMesh* mesh = actor ? actor->GetComponent<CoRenderMesh>() : nullptr;
    if (!mesh)
        return;
    // The count stops at 255 instead of growing further.
    if (mesh->highDetailCount < 255)
        ++mesh->highDetailCount;
    if (mesh->GetRequestedLevel() != 0)
        mesh->SetLOD(0);
    EntityRef forced;
    EntityRef::FromObject(actor, forced);
    m_forcedLodActors.Add(forced);
    // A free-standing actor's pose is evaluated from now on, even where the last animation pass
    // culled it; an attached one is evaluated with the skeleton it follows.
    CoSkeleton* skeleton = actor->GetComponent<CoSkeleton>();
    if (skeleton && !skeleton->HasAttachedParent() && skeleton->GetSkeleton())
        skeleton->GetSkeleton()->ClearCulled();
    ClumpRef* clump = GetClump();
    if (!clump)
        return;
    (void)clump->AddResource(mesh->GetMeshSetHandle());
    MaterialList* materials = mesh->GetRequestedList();
    if (!materials)
        return;
    Array<u32> textures(MemoryTag::Cutscene);
    for (u32 handle : materials->handles)
    {
        const auto* material = static_cast<const Material*>(RenderResource::ResolveOrRequest(handle, 1000));
        // A material that does not resolve is passed over, and its textures are neither added nor
        // pinned.
        if (!material)
            continue;
        // One array serves all materials, so it is emptied for each; the two calls below both add
        // to it.
        textures.Resize(0);
        material->CollectTextures(textures);
        material->CollectTexturesOutsideMask(textures);
        for (u32 texture : textures)
        {
            (void)clump->AddResource(texture);
            // A texture used by two materials is pinned once, because the destructor releases each
            // entry of m_pinnedTextures once.
            if (m_pinnedTextures.Find(texture) >= 0)
                continue;
            RenderResourceCache::AddRef(&texture, 1);
            m_pinnedTextures.Add(texture);
        }
    }
}

// Creates the clump at the first call and returns the same one afterwards. It can return null, so
// callers have to test the result.
ClumpRef* CcCreateEntity::GetClump()
{
    // Without the resource system (a bare world) there is nothing to hold loaded.
    if (!m_clump && Rs_InstanceMgr::Get())
        m_clump = ClumpRef::InitNamed("");
    return m_clump;
}

// Gives the texture references back while the mesh still exists to name them, then deletes it.
// Clearing the pointer makes a second call harmless, which matters because both Start and the
// destructor call this.
void CcCreateEntity::DeletePreloadMesh()
{
    if (!m_preloadMesh)
        return;
    m_preloadMesh->CollectTextureReferences(false);
    delete m_preloadMesh;
    m_preloadMesh = nullptr;
}

#define QUILL_ATTR(m) #m, QUILL_MEMBER_POSITION(CcCreateEntity, m)

// Clone copies a command through these attributes, so a new authored field has to be declared here
// as well, or a clone will have its default value.
void CcCreateEntity::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Create Entity", "Creates a named actor based on a prototype at the specified position.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(ActorName), "The name that the created actor will have.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<RTTIPrototype*>(list, QUILL_ATTR(PrototypeName),
                                            "The prototype that the actor will be an instance of.",
                                            "Prototype:Prototype*");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(KeepAliveAfterCutscene),
                                  "If true, the entity will not be destroyed when the cutscene ends. It will be left "
                                  "in the game world.",
                                  "Boolean:bool");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(Orientation), "The direction the created actor will face.",
                                  "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(Position), "The position in world space of the actor.",
                                  "Vector3:vec3");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(EnableGameInteractivity),
                                  "Whether or not the entity will have collision, physics, and control enabled.",
                                  "Boolean:bool");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(DisableAbsoluteAnimation),
                                  "Whether to disable absolute animation positioning.", "Boolean:bool:false");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(DontForceTopLOD),
                                  "Whether to force top LOD (0) on this actor during the cutscene.",
                                  "Boolean:bool:false");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(Locator), "(optional) The locator to place the actor at.",
                                  "String:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(UseTeamTypeOverride),
                                  "If true, forces TeamType to the value passed in from gameplay Lua code",
                                  "Boolean:bool:false");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(SnapToGround),
                                  "If true, Snaps actor to the ground at the end of the scene", "Boolean:bool:false");
}

#undef QUILL_ATTR

QUILL_RTTI_DEFINE(CcCreateEntity, CutsceneCommand, MemoryTag::Object, RTTICreate<CcCreateEntity>,
                  &CcCreateEntity::DeclareAttributes, nullptr)
