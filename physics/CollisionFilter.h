#pragma once

#include "core/Types.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

// The collision word that every collision object, ghost and query carries in place of a group and
// a mask, least significant bit first: layer or query kind (5 bits), sub-part id (5), excluded
// sub-part id (5), team collision mode (2), team (4), system group (11). Inside Bullet the upper
// half travels as the proxy's filter group and the lower half as its filter mask.

enum CollisionLayer : u32
{
    kLAYER_All = 0,
    kLAYER_Character,
    kLAYER_LargeCharacter,
    kLAYER_ExtraCharacterPhantoms,
    kLAYER_Rover,
    kLAYER_Vehicle,
    kLAYER_HRPlayerOnly,
    kLAYER_Ragdoll,
    kLAYER_AI,
    kLAYER_BattleGroupBounds,
    kLAYER_Fixed,
    kLAYER_FixedPhysicalOnly,
    kLAYER_Dressing,
    kLAYER_Debris,
    kLAYER_FastDebris,
    kLAYER_Interactible,
    kLAYER_Ghost,
    kLAYER_Building,
    kLAYER_SmallObstacle,
    kLAYER_Breakable,
    kLAYER_CameraOnly,
};

// Queries continue the layers' number space, so a query kind selects its own mask row.
enum CollisionQuery : u32
{
    kQUERY_Static = 21,
    kQUERY_StaticCamera,
    kQUERY_Character,
    kQUERY_AllMoving,
    kQUERY_Interactible,
    kQUERY_AI,
    kQUERY_Damageable,
    kQUERY_Obstruction,
    kQUERY_ForCharacter,
    kQUERY_All,
};

enum TeamCollisionMode : u32
{
    kTCM_NoTeam = 0,
    kTCM_Alliance,
    kTCM_Opponent,
    kTCM_TeamOnly,
};

namespace CollisionWord
{
constexpr u32 kLayerMask = 0x1f;
constexpr u32 kSubPartShift = 5;
constexpr u32 kExcludedShift = 10;
constexpr u32 kModeShift = 15;
constexpr u32 kTeamShift = 17;
constexpr u32 kGroupShift = 21;
// Layer, team collision mode and team: what a word keeps when its group membership ends.
constexpr u32 kKeepMask = 0x1F801F;

constexpr u32 Make(u32 layer, u32 mode = 0, u32 team = 0)
{
    return layer | (mode << kModeShift) | ((team & 0xf) << kTeamShift);
}
constexpr u32 Layer(u32 word) { return word & kLayerMask; }
constexpr u32 Group(u32 word) { return word >> kGroupShift; }
constexpr u32 Team(u32 word) { return (word >> kTeamShift) & 0xf; }
constexpr u32 Mode(u32 word) { return (word >> kModeShift) & 3; }
// The two 16-bit halves as Bullet's proxies and result callbacks carry them.
constexpr s16 FilterGroup(u32 word) { return s16(u16(word >> 16)); }
constexpr s16 FilterMask(u32 word) { return s16(u16(word)); }
constexpr u32 FromFilter(s32 group, s32 mask) { return (u32(group) << 16) | u32(u16(mask)); }
} // namespace CollisionWord

// The process's table of 32 layer masks and the system-group counter.
struct CollisionMaskTable
{
    u32 groupCounter;
    u32 masks[32];
};

// Bullet's overlap filter for broadphase pairs: both proxies' words through the collision filter.
// Bullet's pair order is internal, so the proxy with the lower unique id is always the first word.
class LWbtOverlapFilterCallback final : public btOverlapFilterCallback
{
public:
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;

    CollisionMaskTable* table = nullptr;
};

namespace Physics
{
using NeedsCollisionHookFn = bool (*)(s32 group0, s32 mask0, s32 group1, s32 mask1);

// May the objects with these words collide. For queries the first word is the tested object's.
bool ShouldCollide(u32 first, u32 second, const CollisionMaskTable& table);

// The hook the project's result callbacks consult before Bullet's own group and mask test.
bool NeedsCollisionHook(s32 group0, s32 mask0, s32 group1, s32 mask1);

// Set-up: Bullet's allocators go through the tagged allocator, the table is built, and the hook
// and the global overlap filter are installed. `table` (may be null) receives the table.
void InitCollision(CollisionMaskTable** table);
// The mirror of InitCollision: hook and filter cleared, table freed, Bullet's allocators restored.
void ShutdownCollision();

// The table, the hook and the global filter; null outside InitCollision .. ShutdownCollision.
CollisionMaskTable* GetMaskTable();
NeedsCollisionHookFn GetNeedsCollisionHook();
LWbtOverlapFilterCallback* GetGlobalOverlapFilter();

// Hands out the next system group: 4, 5, ..., 2047, then 4 again. Simulation thread only.
u32 AllocateSystemGroup();
// Back to 4 (every level).
void ResetSystemGroups();

// Bullet's own group and mask test over two pairs of halves (what applies without the hook).
inline bool DefaultNeedsCollision(s32 group0, s32 mask0, s32 group1, s32 mask1)
{
    return (group0 & mask1) != 0 && (group1 & mask0) != 0;
}
// The hook when installed, else Bullet's own test: what every project callback asks.
bool FilterAccepts(s32 group0, s32 mask0, s32 group1, s32 mask1);

// Registers the layer and query names with the enumeration registry.
void RegisterCollisionEnums();
} // namespace Physics
