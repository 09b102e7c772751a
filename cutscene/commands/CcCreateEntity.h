#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"

class ClumpRef;
class CoRenderMesh;
class RTTIPrototype;

// Brings an actor into the cutscene under ActorName: "PlayerOne" and "$X" (outside a preview)
// take over an existing actor and move it to the command's place; "^X" takes X when it exists and
// creates it otherwise, binding it as "$X" too; any other name creates the actor from the
// prototype. While the cutscene lasts the actor's mesh and textures stay at full detail, its
// animation is anchored where it stands and, unless EnableGameInteractivity, its controller,
// interaction and physics are off. At the end a created actor is removed unless
// KeepAliveAfterCutscene; a kept or taken-over actor stays, snapped to the ground with
// SnapToGround (companions and players always).
class CcCreateEntity final : public CutsceneCommand
{
    QUILL_RTTI(CcCreateEntity)
public:
    static constexpr u32 kOrderKey = 0x2001;

    Name ActorName;
    RTTIPrototype* PrototypeName = nullptr; // counted
    bool KeepAliveAfterCutscene = false;
    vec3 Orientation{0.0f, 0.0f, 0.0f}; // Euler degrees
    vec3 Position{0.0f, 0.0f, 0.0f};
    bool EnableGameInteractivity = false;
    bool DisableAbsoluteAnimation = false;
    bool DontForceTopLOD = false;
    Name Locator;
    bool UseTeamTypeOverride = false;
    bool SnapToGround = false;

    CcCreateEntity() = default;
    ~CcCreateEntity() override;
    CcCreateEntity(const CcCreateEntity&) = delete;
    CcCreateEntity& operator=(const CcCreateEntity&) = delete;

    bool Preload(float timeUntilStart, bool blocking) override;
    void Start() override;
    void Update(float dt) override;
    void LoadHeldAssetsNow() override;
    bool IsDone() override { return false; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override;

    // Selects level 0 of the actor's render mesh and holds it at full detail until this command
    // goes (at level 0 while the renderer's maximum-detail mode is on), and keeps its mesh,
    // materials and textures loaded and its textures resident meanwhile; a free-standing actor's
    // pose is evaluated at once, culled or not.
    void ForceTopLevelOfDetail(Entity* actor);
    Entity* GetActor() { return m_actor.Get(); }

    static void DeclareAttributes(AttributeArray& list);

private:
    // The place of the command: Position and Orientation, offsets from the locator when it has one.
    void ResolvePlace(vec3& position, vec3& orientation) const;
    void DeletePreloadMesh();
    ClumpRef* GetClump();

    EntityRef m_actor;
    bool m_destroyAtEnd = false;
    ClumpRef* m_clump = nullptr;
    Array<EntityRef> m_forcedLodActors{MemoryTag::Cutscene};
    Array<u32> m_pinnedTextures{MemoryTag::Cutscene};
    CoRenderMesh* m_preloadMesh = nullptr;
};
