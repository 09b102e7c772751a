#pragma once

#include "core/Name.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "world/ObjectScope.h"

class ClumpRef;
class ObjectData;

// A player trigger that streams a piece of world in and out: when player 0 walks at least one
// edge width into the volume it builds an object scope from an object data of the current level
// ("ScopeToLoad", the level's pod scope of that name; "DebugObjectDataToLoad" when the name is
// empty) at "Offset", and when that player leaves it takes the scope down again. While the player
// approaches, the resources grouped with the object data are requested in the background. Only
// player 0 loads; the others are only reported. Simulation thread.
class CoScopeTrigger final : public CoPlayerTrigger, public IObjectScopeOwner
{
    QUILL_RTTI(CoScopeTrigger)
public:
    // A scope's name: the object data's name and its row, cut to this many characters.
    static constexpr u32 kMaxScopeName = ObjectScope::kMaxNameLength;

    CoScopeTrigger();
    // Destroys the clump reference; a loaded scope is not deleted here (detaching unloads it).
    ~CoScopeTrigger() override;

    // Neither runs the player trigger's or the volume's steps: no default shape, and detaching
    // keeps Active, the listeners and the occupants. Attaching makes the clump reference.
    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    // Empties the occupants without reporting them, then unloads.
    void OnActiveChanged() override;
    // The listeners first, then the loading and unloading that player 0 and the watched player ask for.
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    bool ReleaseScope(ObjectScope* scope) override;

    // The object data this trigger would load now; none without a current level or entry.
    RsHandle ResolveObjectData() const;
    // How far the entity is inside, in edge widths, in [0, 1].
    float Depth(Entity* entity);
    void Load();
    void Unload();
    // Loads again when the object data changed since the scope was loaded.
    void Refresh();
    // Reports the entity as entering (unless already inside) or leaving, without testing positions.
    void ForceEnter(Entity* entity);
    void ForceLeave(Entity* entity);

    const Name& GetScopeToLoad() const { return m_scopeToLoad; }
    void SetScopeToLoad(const Name& name) { m_scopeToLoad = name; }
    void SetOffset(const vec3& offset) { m_offset = offset; }
    float GetEdgeWidth() const { return 1.0f / m_inverseEdgeWidth; }
    // Stores 1 / width, or 1000 for a width of 0.001 or less.
    void SetEdgeWidth(float width);
    ObjectScope* GetScope() const { return m_scope; }
    ClumpRef* GetClump() const { return m_clump; }

    // The scope triggers of the main world, for the rules' teleports and the tile manager.
    static void ForEach(void (*visit)(CoScopeTrigger& trigger, void* context), void* context);
    // Around a teleport of a player: before the move, every trigger with a scope that does not
    // contain the destination lets the player leave; after it, every trigger without one that
    // contains the destination lets the player enter.
    static void BeforeTeleport(Entity* player, const vec3& destination);
    static void AfterTeleport(Entity* player, const vec3& destination);
    // Refresh on every scope trigger (the world switch of the tiles).
    static void RefreshAll();
    // The reload of the flagged tiles: every loaded scope of the main world kills its entities
    // (answering how many), then, once the removed domains are gone, the triggers still alive make
    // them again.
    static u32 KillAllScopeEntities();
    static void RemakeAllScopeEntities();
    // "SetScopeEnabled", "SetScopesEnabled" and "DumpLoadedScopes".
    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    // A reference to the clump the clump lists register for the object data, else one of its own
    // named "CoScopeTrigger"; the object data is added to it. Null for no object data.
    static ClumpRef* MakeClump(RsHandle objectData);
    // Before the move, every trigger with a scope that does not contain the destination lets the
    // player leave; after it, every one without a scope that contains it lets the player enter.
    static void ForceAroundTeleport(Entity* player, const vec3& destination, bool beforeMove);

    float GetEdgeWidthValue() const { return GetEdgeWidth(); }
    void SetEdgeWidthValue(const float& width) { SetEdgeWidth(width); }

    Name m_scopeToLoad;
    RsRef<ObjectData> m_debugObjectData;
    float m_inverseEdgeWidth = 0.1f;
    ObjectScope* m_scope = nullptr;
    bool m_scopeReloading = false;
    EntityRef m_watched;
    ClumpRef* m_clump = nullptr;
    vec3 m_offset;
};
