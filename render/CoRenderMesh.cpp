/*
 * Connects an entity's render mesh to its transform, skeleton, scene graph and effects. Attaching
 * and detaching enter and remove it in the graph, while the component callbacks keep the transform
 * and skeleton pointers current. UpdateTransform refreshes the matrix, bounds and ground cell when
 * something moved; UpdateDropShadow reads all three, so it has to run afterwards. Setters that
 * affect the bounds clear kBoundsValid, and the next UpdateTransform does the work.
 */
#include "render/CoRenderMesh.h"

#include "core/MathUtil.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/DropShadowHeightCache.h"
#include "render/MeshSet.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PrototypeScaling.h"
#include "sim/SimWorld.h"

#include <cmath>

namespace
{
// The renderer's near distance (90) and the shadow reach around it (350).
constexpr float kDropShadowReach = 440.0f;

// Adds up the change stamps from this transform to its top-most parent, so a move of a parent
// shows in the child's version. Stamps 4, 7 and 2 give 13; if the parent's 7 becomes 8, the sum is
// 14. Callers compare for equality only. A null transform gives 0.
u64 ChainVersion(const CoTransform* transform)
{
    u64 version = 0;
    for (const CoTransform* t = transform; t != nullptr; t = t->GetParent())
        version += t->GetChangeStamp();
    return version;
}
} // namespace

QUILL_RTTI_DEFINE(CoRenderMesh, Component, MemoryTag::Entity, RTTICreate<CoRenderMesh>,
                  &CoRenderMesh::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(HideMessage, Message, MemoryTag::Object, RTTICreate<HideMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(UnhideMessage, Message, MemoryTag::Object, RTTICreate<UnhideMessage>, nullptr, nullptr)

void CoRenderMesh::DeclareAttributes(AttributeArray& list)
{
    using Self = CoRenderMesh;
    // Values whose change has side effects, or that live in flag bits or other objects, use
    // accessors; plain members are referenced directly.
    list.Add(new AccessorAttribute<bool, Self>("Active", false, &Self::GetActive, &Self::SetActive));
    list.Add(
        new AccessorAttribute<RsRef<MeshSet>, Self>("MeshSet", false, &Self::GetMeshSetAttr, &Self::SetMeshSetAttr));
    list.Add(new AccessorAttribute<bool, Self>("ShadowCaster", false, &Self::GetShadowCaster, &Self::SetShadowCaster));
    list.Add(new AccessorAttribute<VisualType, Self>("VisualType", false, &Self::GetVisualTypeAttr,
                                                     &Self::SetVisualTypeAttr));
    list.Add(new AccessorAttribute<MaterialModifierTable, Self>(
        "MaterialModifiers", false, &Self::GetMaterialModifiersAttr, &Self::SetMaterialModifiersAttr));
    list.Add(new AccessorAttribute<float, Self>("MaterialModifierAlpha", false, &Self::GetMaterialModifierAlpha,
                                                &Self::SetMaterialModifierAlpha));
    Attribute* remap = new AccessorAttribute<MaterialRemapTable, Self>(
        "MaterialRemapSet", false, &Self::GetMaterialRemapSet, &Self::SetMaterialRemapSet);
    remap->AppendMetadata("MUERawEdit;");
    list.Add(remap);
    list.Add(new ReferenceAttribute<u8>("MaxLOD", false, QUILL_MEMBER_POSITION(Self, MaxLOD)));
    list.Add(new ReferenceAttribute<float>("ShadowScale", false, QUILL_MEMBER_POSITION(Self, shadowScale)));
    list.Add(new ReferenceAttribute<bool>("CameraAlpha", false, QUILL_MEMBER_POSITION(Self, CameraAlpha)));
    list.Add(new ReferenceAttribute<bool>("LitByStaticOnlyLights", false,
                                          QUILL_MEMBER_POSITION(Self, LitByStaticOnlyLights)));
    list.Add(new ReferenceAttribute<bool>("DropShadow", false, QUILL_MEMBER_POSITION(Self, DropShadow)));
    list.Add(new ReferenceAttribute<bool>("CelShaded", false, QUILL_MEMBER_POSITION(Self, CelShaded)));
    list.Add(new ReferenceAttribute<bool>("BakeLighting", false, QUILL_MEMBER_POSITION(Self, BakeLighting)));
    list.Add(new AccessorAttribute<bool, Self>("TerrainOccluder", false, &Self::GetTerrainOccluder,
                                               &Self::SetTerrainOccluder));
    list.Add(new ReferenceAttribute<bool>("WalkSurface", false, QUILL_MEMBER_POSITION(Self, WalkSurface)));
    list.Add(new ReferenceAttribute<String>("IconObj", false, QUILL_MEMBER_POSITION(Self, IconObj)));
    list.Add(new AccessorAttribute<float, Self>("UniformScale", false, &Self::GetUniformScaleAttr,
                                                &Self::SetUniformScaleAttr));
    list.Add(new AccessorAttribute<float, Self>("Transparency", false, &Self::GetTransparency, &Self::SetTransparency));
}

CoRenderMesh::CoRenderMesh() : IconObj(MemoryTag::String)
{
}

CoRenderMesh::~CoRenderMesh()
{
    // A mesh destroyed while attached leaves the list here (its detach did not run).
    if (SceneGraph* graph = SceneGraph::Get())
        graph->RemoveRenderMesh(this);
}

MaterialModifierTable CoRenderMesh::GetMaterialModifiersAttr() const
{
    const MaterialModifierState* state = GetModifierState();
    return state ? state->templates : MaterialModifierTable();
}

float CoRenderMesh::GetMaterialModifierAlpha() const
{
    const MaterialModifierState* state = GetModifierState();
    return state ? state->alpha : 1.0f;
}

void CoRenderMesh::SetMaterialModifierAlpha(const float& alpha)
{
    if (MaterialModifierState* state = GetModifierState())
        state->alpha = alpha;
}

MaterialRemapTable CoRenderMesh::GetMaterialRemapSet() const
{
    // The replacements are stored as pairs of handle words, so the table is built anew at each
    // call and editing it does not change the mesh.
    MaterialRemapTable table(MemoryTag::SceneGraph);
    for (const MaterialList::Override& pair : GetMaterialOverrides())
        table.Set(RsRef<Material>(RsHandle(pair.from)), RsRef<Material>(RsHandle(pair.to)));
    return table;
}

void CoRenderMesh::SetMaterialRemapSet(const MaterialRemapTable& table)
{
    Array<MaterialList::Override> pairs(MemoryTag::SceneGraph);
    // Reserves for the full count, so the loop adds its pairs without growing the array.
    pairs.Reserve(table.Count());
    for (const MaterialRemapTable::Item& item : table)
        pairs.Add(MaterialList::Override{item.first.GetWord(), item.second.GetWord()});
    SetMaterialOverrides(pairs.Data(), pairs.Count());
}

void CoRenderMesh::OnMessageReceived(Message& message)
{
    const RTTIType* type = message.GetType();
    if (RTTIType::IsKindOf(type, HideMessage::StaticType()))
        m_active = false;
    else if (RTTIType::IsKindOf(type, UnhideMessage::StaticType()))
        m_active = true;
}

void CoRenderMesh::OnAttached()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AddRenderMesh(this);
}

void CoRenderMesh::OnDetached()
{
    // Clears the drawing state along with the graph entry, so a mesh attached again does not carry
    // over its earlier levels.
    drawnOnce = 0;
    if (SceneGraph* graph = SceneGraph::Get())
        graph->RemoveRenderMesh(this);
    SetDrawnLOD(-1);
    SetLOD(-1);
}

void CoRenderMesh::OnComponentAdded(Component* other)
{
    if (CoTransform* transform = CoTransform::Cast(other))
    {
        m_transform = transform;
        // One off the present version, so the next UpdateTransform is sure to rebuild: a chain at
        // 13 is stored as 12. At 0 the unsigned value wraps, which still differs.
        transformVersion = ChainVersion(transform) - 1;
        return;
    }
    IRenderServices& services = SceneGraph::Services();
    if (services.IsSkeleton(other))
    {
        // The level comes from the mesh set, so a skeleton that arrives before any set is bound is
        // not given one here.
        if (const MeshSet* set = GetMeshSet())
            services.SetSkeletonBlendShapeLevel(other, set->_BlendshapeLOD);
        flags |= kSkinned;
        m_skeleton = other;
    }
}

void CoRenderMesh::OnComponentRemoved(Component* other)
{
    // The pointers are not owned; clearing them here keeps later updates from using a removed
    // component.
    if (other == m_transform)
        m_transform = nullptr;
    else if (other == m_skeleton)
    {
        flags &= ~kSkinned;
        m_skeleton = nullptr;
    }
}

void CoRenderMesh::SetMeshSetAttr(const RsRef<MeshSet>& handle)
{
    SetMesh(handle.GetWord());
    // A visual type given by data is written again after SetMesh, so it holds whichever of the two
    // attributes loads first.
    if (m_visualTypeAttr != kVT_Invalid)
        visualType = u8(m_visualTypeAttr);
}

void CoRenderMesh::SetShadowCaster(const bool& on)
{
    if (on)
        flags = (flags | kShadowCaster) & ~kBoundsValid;
    else
        flags &= ~kShadowCaster;
}

void CoRenderMesh::SetVisualTypeAttr(const VisualType& type)
{
    m_visualTypeAttr = type;
    // The invalid type is remembered as no choice and leaves the instance's present type alone.
    if (type != kVT_Invalid)
        visualType = u8(type);
}

void CoRenderMesh::SetTerrainOccluder(const bool& on)
{
    flags = on ? flags | kOptional : flags & ~kOptional;
}

bool CoRenderMesh::UpdateTransform()
{
    SceneGraph* graph = SceneGraph::Get();
    // Returns before any state changes, so a mesh skipped in this mode keeps its old version and
    // catches up once it is updated again.
    if (graph && graph->Post().OnlyDrawCelShaded && !CelShaded)
        return false;
    if (!m_active || !m_transform)
    {
        flags &= ~kDropShadowActive;
        return false;
    }
    Entity* owner = GetOwner();
    // The starting value 4 stands for not looked up yet. The index is filled in once the owner has
    // a world and is then kept.
    if (m_worldIndex == 4 && owner && owner->GetWorld())
        m_worldIndex = u8(owner->GetWorld()->GetIndex());
    const u64 version = ChainVersion(m_transform);
    // Both conditions are needed: a new scale or shadow setting clears the bounds flag without
    // moving the chain.
    if (version == transformVersion && (flags & kBoundsValid))
        return true;
    transformVersion = version;
    // A mesh under another entity's render mesh (an accessory, a held prop) takes its fade, bounds
    // and sorting from that root; the chain version moves whenever a parent is set or dropped.
    if (FindRootRenderMesh())
        flags |= kAttached;
    else
        flags &= ~kAttached;
    // The clean transform is read just below, so a dirty one has to be brought up to date first.
    if (m_transform->IsDirty())
        m_transform->UpdateWorldTransform();
    const Transform& world = m_transform->GetCleanWorldTransform();
    worldMatrix = BuildWorldMatrix(world.rotation, world.position, uniformScale);
    UpdateBounds();
    // Ground cells are 3 units wide in x and z: an x of 9.5 gives about 3.17 and so cell 3. The
    // saturating cast keeps far positions from overflowing the integer. Height plays no part.
    currentCell[0] = SaturatingCast<s32>(double(world.position.x) * double(0.33333334f));
    currentCell[1] = SaturatingCast<s32>(double(world.position.z) * double(0.33333334f));
    // UpdateBounds may leave the flag clear, in which case the mesh counts as not ready although
    // its matrix is new.
    return (flags & kBoundsValid) != 0;
}

bool CoRenderMesh::InDropShadowRange(const vec3& camera) const
{
    // One masked comparison asks for both flags; without valid bounds the sphere below would mean
    // nothing.
    if ((flags & (kBoundsValid | kShadowCaster)) != (kBoundsValid | kShadowCaster))
        return false;
    const float reach = sphere.radius + kDropShadowReach;
    // Compares squares to avoid a root: a radius of 10 gives a reach of 450, so the squared
    // distance must be below 202500.
    return (sphere.centre - camera).LengthSquared() < reach * reach;
}

bool CoRenderMesh::UpdateDropShadow(const vec3& camera, const SceneFrame& frame)
{
    if (!m_active || !(flags & kShadowCaster) || !InDropShadowRange(camera))
    {
        flags &= ~kDropShadowActive;
        return false;
    }
    flags |= kDropShadowActive;
    // The ground height is reused while the mesh stays in the cell it was found for, so a mesh
    // moving within one cell asks for nothing.
    const bool valid = (flags & kGroundHeightValid) && validCell[0] == currentCell[0] && validCell[1] == currentCell[1];
    Entity* owner = GetOwner();
    SimWorld* world = owner ? owner->GetWorld() : nullptr;
    if (!valid && world && world->GetPhysicsWorld())
    {
        IRenderServices& services = SceneGraph::Services();
        // Assumes success with height 0. If all sources below fail, the flag is cleared again, and
        // this update sizes the shadow against 0.
        groundHeight = 0.0f;
        flags |= kGroundHeightValid;
        float height = 0.0f;
        // Sources are tried in order, and the first that answers ends the search: the grounded
        // character, the cache shared by cell, then the world query. Only the query's result is
        // entered in the cache, where other meshes in the same cell can find it.
        if (services.GetGroundedCharacterHeight(m_transform, height) ||
            DropShadowHeightCache::Find(currentCell[0], currentCell[1], height))
        {
            groundHeight = height;
            validCell[0] = currentCell[0];
            validCell[1] = currentCell[1];
        }
        else if (services.GetGroundHeight(world, worldMatrix.Row(3), height))
        {
            groundHeight = height;
            (void)DropShadowHeightCache::Enter(currentCell[0], currentCell[1], height);
            validCell[0] = currentCell[0];
            validCell[1] = currentCell[1];
        }
        else
            flags &= ~kGroundHeightValid; // asked again at the next update
    }
    // The shadow grows with height above the ground: radius 2, centre at 5 and ground at 1 give 2
    // + 4 = 6 before the two factors. A centre below the ground adds nothing, so the radius is the
    // least size.
    const float above = sphere.centre.y - groundHeight;
    dropShadowSize = (sphere.radius + (above > 0.0f ? above : 0.0f)) * frame.sunShadowFactor * shadowScale;
    return true;
}

void CoRenderMesh::SetFadeAlpha(float alpha)
{
    fadeAlpha = alpha;
    // For the alphas 0.5, 1, 1 the effects are told 0.5 and 1, and the third call is silent.
    // effectsFaded must therefore still hold the previous call's state here and is updated
    // afterwards.
    if ((alpha < 1.0f || effectsFaded) && GetOwner())
        SceneGraph::Services().SetEffectFade(GetOwner(), alpha);
    effectsFaded = alpha < 1.0f;
}

void CoRenderMesh::SetUniformScale(float scale)
{
    uniformScale = scale;
    // The scale must not be 0, because the reciprocal divides by it.
    reciprocalScale = 1.0f / scale;
    flags = scale == 1.0f ? flags | kUnitScale : flags & ~kUnitScale;
    // The matrix contains the scale, but the transform chain does not change with it; clearing
    // this flag is what makes UpdateTransform rebuild.
    flags &= ~kBoundsValid;
    // Effects restart only for a scale they have not had yet, so setting the same one twice
    // restarts them once. Without an owner the scale is just recorded.
    if (scale != effectScale)
    {
        if (GetOwner())
            SceneGraph::Services().RestartEffect(GetOwner());
        effectScale = scale;
    }
}

CoRenderMesh* CoRenderMesh::FindRootRenderMesh() const
{
    if (!m_transform)
        return nullptr;
    CoRenderMesh* root = nullptr;
    // Starts at the parent and overwrites root on the way up, so the highest mesh wins. For a prop
    // held by a rider on a mount, where both have meshes, the result is the mount's. Ancestors
    // without a mesh are passed over.
    for (const CoTransform* t = m_transform->GetParent(); t != nullptr; t = t->GetParent())
        if (Entity* entity = t->GetOwner())
            if (Component* mesh = entity->GetCached(CachedComponent::RenderMesh))
                root = static_cast<CoRenderMesh*>(mesh);
    return root;
}

void CoRenderMesh::RegisterPrototypeScaling()
{
    PrototypeScaling::Hooks hooks;
    hooks.renderMeshType = &CoRenderMesh::StaticType;
    // The cast is unchecked: the hook relies on being called only with components of the type
    // named in renderMeshType. Going through SetUniformScale keeps the reciprocal, flags and
    // effects in step.
    hooks.scaleRenderMesh = [](Component* mesh, float scale)
    { static_cast<CoRenderMesh*>(mesh)->SetUniformScale(scale); };
    PrototypeScaling::SetHooks(hooks);
}
