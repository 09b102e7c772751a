#pragma once

#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "render/MaterialList.h"
#include "render/MaterialTables.h"
#include "render/SceneView.h"

#include <cmath>

class AttributeModifier;
struct MeshSet;
struct SceneFrame;

// The material modifiers of one mesh instance: per material, modifiers bound to the material
// class (owned), the render-side references on the textures they put in, and the weight they
// apply with. `templates` keeps the table the instance's data gave, for reading it back.
struct MaterialModifierState
{
    struct Bound
    {
        u32 material;
        Array<AttributeModifier*> modifiers;
    };

    float alpha = 1.0f;
    Array<Bound> bound{MemoryTag::SceneGraph};
    Array<u32> textures{MemoryTag::SceneGraph};
    const MaterialModifierTable* lastTable = nullptr;
    MaterialModifierTable templates;

    // The bound modifiers of a material (by row), or null.
    const Bound* Find(u32 material) const;
};

// The render part of everything that draws a mesh set: which set, the level the frame builder
// asks for and the level actually drawn while the asked one is not loaded yet (each with its
// residency registration and material list), the per-level material lists after the instance's
// replacements, the world matrix and bounds, and the modifier slots of material effects.
// Main thread, except that the frame's update tasks read it while the main thread waits.
class MeshInstance
{
public:
    enum Flags : u32
    {
        kBoundsValid = 0x00010000,
        kShadowCaster = 0x00020000,
        kTextureRefsHeld = 0x00040000,
        kListsChanged = 0x00080000,
        kUnitScale = 0x00100000,
        kFadingIn = 0x00200000,
        kFadeInAllowed = 0x00400000,
        kModifierMark = 0x00800000,
        kOverridesChanged = 0x01000000,
        kOptional = 0x02000000,
        kDropShadowActive = 0x08000000,
        kSkinned = 0x10000000,
        kAttached = 0x40000000,
        kGroundHeightValid = 0x80000000,
    };
    static constexpr u32 kNoHandle = 0xFFFFFFF0u;
    static constexpr u32 kLevels = 5;

    struct Registration
    {
        u32 meshSet = kNoHandle;
        s32 level = -1;
    };

    MeshInstance();
    ~MeshInstance();
    MeshInstance(const MeshInstance&) = delete;
    MeshInstance& operator=(const MeshInstance&) = delete;

    // A new mesh set (loaded at once when it is not); the asked level is kept within its levels.
    void SetMesh(u32 meshSetHandle);
    void SetLOD(s32 level);
    void SetDrawnLOD(s32 level);
    // The first level at or beyond `wanted` whose mesh and materials are loaded, else the
    // nearest below; -1 when none is.
    s32 FindLoadedLOD(s32 wanted) const;
    // The level's mesh and material list are loaded.
    bool IsLevelReady(s32 level) const;
    // World box and sphere from the mesh set's bounds under the world matrix.
    void UpdateBounds();
    // The same from given local bounds.
    void UpdateBoundsFrom(const Box3& box, const Sphere& local);
    // Nearest and sort distance from the view's eye (the far corner along the view for
    // transparent instances).
    // Inline: every placed instance in play runs it each frame.
    void ComputeDistances(const SceneView& view, float& nearest, float& sortDistance) const
    {
        ComputeBoxDistances(view, worldBox, m_drawnList->IsTransparent(), nearest, sortDistance);
    }
    static void ComputeBoxDistances(const SceneView& view, const Box3& box, bool transparent, float& nearest,
                                    float& sortDistance)
    {
        const vec3& eye = view.eye;
        const float dx = eye.x < box.min.x ? box.min.x - eye.x : (eye.x > box.max.x ? eye.x - box.max.x : 0.0f);
        const float dy = eye.y < box.min.y ? box.min.y - eye.y : (eye.y > box.max.y ? eye.y - box.max.y : 0.0f);
        const float dz = eye.z < box.min.z ? box.min.z - eye.z : (eye.z > box.max.z ? eye.z - box.max.z : 0.0f);
        nearest = std::sqrt(dx * dx + dy * dy + dz * dz);
        sortDistance = nearest;
        if (!transparent)
            return;
        const vec3 corner{view.forward.x >= 0.0f ? box.max.x : box.min.x,
                          view.forward.y >= 0.0f ? box.max.y : box.min.y,
                          view.forward.z >= 0.0f ? box.max.z : box.min.z};
        sortDistance = (corner - eye).Length();
    }
    void CollectTextureReferences(bool on);
    // Asks for the texture sizes the requested level needs at `distance` from the view, through
    // the requested material list (shared by every instance that draws it): the list's first
    // request of the frame enters the list into the frame's streaming list (the frame holds a
    // reference), later ones of the same frame keep the smaller sizes. The request is forced (all
    // mips kept resident) when forceKey is below limitKey. Nothing while the requested level's
    // mesh is not loaded.
    void RequestTextureStreaming(SceneFrame& frame, float distance, s64 forceKey, s64 limitKey,
                                 const SceneView& view);

    // Replacement materials: `from` (by row) draws as `to`; none removes the replacement.
    void SetMaterialOverride(u32 from, u32 to);
    // Each pair in order, then the material lists are rebuilt.
    void SetMaterialOverrides(const MaterialList::Override* pairs, u32 count);
    // Sorted by the row of the replaced material.
    const Array<MaterialList::Override>& GetMaterialOverrides() const { return m_overrides; }
    void RebuildMaterials();

    // Binds every modifier of the table to the material class and keeps the bound copies per
    // material, with references on the textures they set; those bound before are dropped. Nothing
    // changes when the table is the one applied last with the same mark. The table stays the
    // caller's.
    void SetMaterialModifiers(const MaterialModifierTable& table, bool mark);
    // The table becomes the instance's own (its templates) and is bound.
    void AdoptMaterialModifiers(const MaterialModifierTable& table);
    // Drops the bound modifiers and their texture references; the alpha stays.
    void ClearMaterialModifiers();
    MaterialModifierState* GetModifierState() const { return m_modifierState; }

    // Slot numbers for material effects; ids in use stay within 32 consecutive numbers.
    s32 AcquireModifierSlot();
    void ReleaseModifierSlot(s32 id);

    const MeshSet* GetMeshSet() const { return m_resolved; }
    u32 GetMeshSetHandle() const { return m_meshSet; }
    s32 GetDrawnLevel() const { return m_drawnLevel; }
    s32 GetRequestedLevel() const { return m_requestedLevel; }
    u32 GetDrawnMesh() const { return m_drawnMesh; }
    u32 GetRequestedMesh() const { return m_requestedMesh; }
    MaterialList* GetDrawnList() const { return m_drawnList; }
    MaterialList* GetRequestedList() const { return m_requestedList; }
    MaterialList* GetLevelList(u32 level) const { return m_levelLists[level]; }
    const Registration& GetDrawnRegistration() const { return m_drawnRegistration; }
    const Registration& GetRequestedRegistration() const { return m_requestedRegistration; }
    u32 GetModifierMask() const { return m_modifierMask; }
    s32 GetModifierBase() const { return m_modifierBase; }

    u32 flags = 0x00500000;
    u8 visualType = 0;
    u8 drawnOnce = 0;
    float opacity = 1.0f;
    float uniformScale = 1.0f;
    float reciprocalScale = 1.0f;
    float shadowScale = 1.0f;
    float fadeStartTime = 0.0f;
    float fadeInRate = 4.0f;
    mat4 worldMatrix;
    Box3 worldBox{vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f)};
    Sphere sphere{vec3(0.0f, 0.0f, 0.0f), 0.0f};
    float dropShadowSize = 0.0f;
    s64 highMipKey = 0;

private:
    void SelectMaterialList(s32 level, MaterialList*& slot);
    s32 RebuildLevelLists(s32 level);
    void Register(Registration& registration, s32 level);
    void SetList(MaterialList*& slot, MaterialList* list);
    // Null when it cannot be made (the out-of-memory callback has run).
    MaterialModifierState* MakeModifierState();

    u32 m_meshSet = kNoHandle;
    const MeshSet* m_resolved = nullptr;
    u32 m_drawnMesh = kNoHandle;
    u32 m_requestedMesh = kNoHandle;
    s32 m_drawnLevel = -1;
    s32 m_requestedLevel = -1;
    Registration m_drawnRegistration;
    Registration m_requestedRegistration;
    MaterialList* m_drawnList;
    MaterialList* m_requestedList;
    u32 m_modifierMask = 0;
    s32 m_modifierBase = 0;
    MaterialModifierState* m_modifierState = nullptr;
    Array<MaterialList::Override> m_overrides{MemoryTag::SceneGraph};
    MaterialList* m_levelLists[kLevels];
    Array<u32> m_textureRefs{MemoryTag::SceneGraph};
};
