/*
 * Decides which physics objects may meet, by comparing two 32-bit collision words. InitCollision
 * expands the partner rows into one bit mask per layer or query kind, then installs the hook and
 * the broadphase filter; until then the table, hook and filter pointers are null. Broadphase pairs
 * arrive through LWbtOverlapFilterCallback and result callbacks through FilterAccepts, and with
 * the hook installed both end in ShouldCollide. That function checks a shared system group first,
 * then the layer mask, then the teams. Bullet's memory hooks are switched in the same set-up and
 * restored in ShutdownCollision.
 */
#include "physics/CollisionFilter.h"

#include "core/Enum.h"
#include "core/Memory.h"

#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btScalar.h>

#include <typeinfo>

static_assert(sizeof(btScalar) == 4, "the physics code expects Bullet in single precision");

namespace
{
// Owned here: allocated in InitCollision and freed in ShutdownCollision. It also carries the
// system-group counter.
CollisionMaskTable* s_table = nullptr;
// A static object that outlives the table. It dereferences its table pointer for each pair, so no
// broadphase may still use it once ShutdownCollision has cleared that pointer.
LWbtOverlapFilterCallback s_filter;
LWbtOverlapFilterCallback* s_globalFilter = nullptr;
Physics::NeedsCollisionHookFn s_hook = nullptr;

// 1 allied, 2 opposed, 0 neither; rows are the first word's team.
constexpr u32 kTeamRelation[4][4] = {
    {1, 0, 0, 0},
    {0, 1, 2, 2},
    {0, 2, 1, 2},
    {2, 2, 2, 1},
};

// Teams above 3 (kTEAM_Default among them) have no relation to anyone.
u32 TeamRelation(u32 first, u32 second)
{
    // The range test also guards the array, since the team field is 4 bits wide and can hold up to
    // 15. Teams 5 and 5 therefore give 0, not allied.
    return first < 4 && second < 4 ? kTeamRelation[first][second] : 0;
}

// Each row's partners, as the rows of the finished table list them; every pair is entered in both
// rows, so the table is symmetric by construction.
struct MaskRow
{
    u32 row;
    // Slots left out of an initialiser are zero, which is kLAYER_All, and InitCollision skips
    // them. kLAYER_Building uses all 18, so a longer row needs a larger array.
    u32 partners[18];
};

// Query kinds have no row of their own; their masks fill up from the second write in AddPair. The
// kLAYER_Rover row (4) lists only kQUERY_AI (26), so masks[4] becomes 0x04000001, while masks[26]
// gathers bits 0, 4 and 8 and ends as 0x111. kLAYER_Ghost is in no row and so meets only
// kLAYER_All.
const MaskRow kMaskRows[] = {
    {kLAYER_Character,
     {kLAYER_Character, kLAYER_ExtraCharacterPhantoms, kLAYER_Vehicle, kLAYER_HRPlayerOnly, kLAYER_Fixed,
      kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, kLAYER_SmallObstacle, kLAYER_Breakable,
      kQUERY_Character, kQUERY_AllMoving, kQUERY_Interactible, kQUERY_Damageable, kQUERY_Obstruction, kQUERY_All}},
    {kLAYER_LargeCharacter,
     {kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building,
      kLAYER_SmallObstacle, kLAYER_Breakable, kQUERY_Character, kQUERY_AllMoving, kQUERY_Interactible,
      kQUERY_Damageable, kQUERY_Obstruction, kQUERY_All}},
    {kLAYER_ExtraCharacterPhantoms,
     {kLAYER_Character, kLAYER_Vehicle, kQUERY_Character, kQUERY_AllMoving, kQUERY_Interactible, kQUERY_Damageable,
      kQUERY_Obstruction, kQUERY_All}},
    {kLAYER_Rover, {kQUERY_AI}},
    {kLAYER_Vehicle,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_ExtraCharacterPhantoms, kLAYER_Vehicle, kLAYER_Ragdoll,
      kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, kLAYER_Breakable, kQUERY_Character,
      kQUERY_AllMoving, kQUERY_Interactible, kQUERY_Damageable, kQUERY_Obstruction, kQUERY_All}},
    {kLAYER_HRPlayerOnly, {kLAYER_Character}},
    {kLAYER_Ragdoll,
     {kLAYER_Vehicle, kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, kLAYER_SmallObstacle,
      kLAYER_Breakable, kQUERY_Character, kQUERY_AllMoving, kQUERY_Interactible, kQUERY_Damageable,
      kQUERY_Obstruction, kQUERY_All}},
    {kLAYER_AI, {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Building, kQUERY_AI}},
    {kLAYER_BattleGroupBounds, {kLAYER_BattleGroupBounds}},
    {kLAYER_Fixed,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Ragdoll, kLAYER_AI, kLAYER_Dressing,
      kLAYER_Debris, kLAYER_FastDebris, kLAYER_Interactible, kLAYER_Breakable, kQUERY_Static, kQUERY_StaticCamera,
      kQUERY_Obstruction, kQUERY_ForCharacter, kQUERY_All}},
    {kLAYER_FixedPhysicalOnly,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Ragdoll, kLAYER_AI, kLAYER_Dressing,
      kLAYER_Debris, kLAYER_Interactible, kLAYER_SmallObstacle, kQUERY_Static, kQUERY_Obstruction,
      kQUERY_ForCharacter, kQUERY_All}},
    {kLAYER_Dressing,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Ragdoll, kLAYER_Fixed, kLAYER_FixedPhysicalOnly,
      kLAYER_Debris, kLAYER_FastDebris, kLAYER_Interactible, kLAYER_Building, kQUERY_AllMoving, kQUERY_ForCharacter,
      kQUERY_All}},
    {kLAYER_Debris,
     {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Debris, kLAYER_Building, kLAYER_SmallObstacle,
      kLAYER_Breakable, kQUERY_AllMoving, kQUERY_All}},
    {kLAYER_FastDebris, {kLAYER_Fixed, kLAYER_Dressing, kLAYER_Building, kLAYER_SmallObstacle, kLAYER_Breakable}},
    {kLAYER_Interactible,
     {kLAYER_Fixed, kLAYER_FixedPhysicalOnly, kLAYER_Dressing, kLAYER_Building, kLAYER_SmallObstacle,
      kLAYER_Breakable, kQUERY_Interactible, kQUERY_All}},
    {kLAYER_Building,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Ragdoll, kLAYER_AI, kLAYER_Dressing,
      kLAYER_Debris, kLAYER_FastDebris, kLAYER_Interactible, kLAYER_SmallObstacle, kLAYER_Breakable, kQUERY_Static,
      kQUERY_StaticCamera, kQUERY_Interactible, kQUERY_Damageable, kQUERY_Obstruction, kQUERY_ForCharacter,
      kQUERY_All}},
    {kLAYER_SmallObstacle,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Ragdoll, kLAYER_FixedPhysicalOnly, kLAYER_Debris,
      kLAYER_FastDebris, kLAYER_Interactible, kLAYER_Building, kQUERY_AllMoving, kQUERY_ForCharacter, kQUERY_All}},
    {kLAYER_Breakable,
     {kLAYER_Character, kLAYER_LargeCharacter, kLAYER_Vehicle, kLAYER_Ragdoll, kLAYER_Fixed, kLAYER_Debris,
      kLAYER_FastDebris, kLAYER_Interactible, kLAYER_Building, kQUERY_AllMoving, kQUERY_Damageable,
      kQUERY_Obstruction, kQUERY_ForCharacter, kQUERY_All}},
    {kLAYER_CameraOnly, {kQUERY_StaticCamera}},
};

void* BulletAlignedAlloc(size_t size, int alignment)
{
    // Alignments below 4 are raised to 4. On failure the out-of-memory callback runs if one is
    // set, and the null block is still returned to Bullet.
    void* block = Memory::AllocAligned(size, alignment < 4 ? 4u : u32(alignment), MemoryTag::Bullet);
    if (block == nullptr)
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    return block;
}

void* BulletAlloc(size_t size)
{
    // This hook receives no alignment from Bullet, so 16 bytes is fixed here.
    void* block = Memory::AllocAligned(size, 16, MemoryTag::Temp1);
    if (block == nullptr)
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    return block;
}

// Serves as the release function for both allocation hooks, so both must take their blocks from
// Memory.
void BulletFree(void* block)
{
    Memory::SafeFree(block);
}

void AddPair(CollisionMaskTable& table, u32 a, u32 b)
{
    // Setting a bit twice changes nothing, so a pair may be listed in one row or in both.
    table.masks[a] |= 1u << b;
    table.masks[b] |= 1u << a;
}

// The position in the array is the registered value, so the names must stay in the order of
// CollisionLayer.
const char* const kLayerNames[] = {
    "kLAYER_All", "kLAYER_Character", "kLAYER_LargeCharacter", "kLAYER_ExtraCharacterPhantoms", "kLAYER_Rover",
    "kLAYER_Vehicle", "kLAYER_HRPlayerOnly", "kLAYER_Ragdoll", "kLAYER_AI", "kLAYER_BattleGroupBounds",
    "kLAYER_Fixed", "kLAYER_FixedPhysicalOnly", "kLAYER_Dressing", "kLAYER_Debris", "kLAYER_FastDebris",
    "kLAYER_Interactible", "kLAYER_Ghost", "kLAYER_Building", "kLAYER_SmallObstacle", "kLAYER_Breakable",
    "kLAYER_CameraOnly",
};
// Position 0 stands for kQUERY_Static (21); the order must follow CollisionQuery.
const char* const kQueryNames[] = {
    "kQUERY_Static",      "kQUERY_StaticCamera", "kQUERY_Character",   "kQUERY_AllMoving",   "kQUERY_Interactible",
    "kQUERY_AI",          "kQUERY_Damageable",   "kQUERY_Obstruction", "kQUERY_ForCharacter", "kQUERY_All",
};
const char* const kModeNames[] = {"kTCM_NoTeam", "kTCM_Alliance", "kTCM_Opponent", "kTCM_TeamOnly"};
} // namespace

bool LWbtOverlapFilterCallback::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const
{
    // The order matters because kTeamRelation is not symmetric: teams (0, 3) give 0 while (3, 0)
    // give 2. Sorting by unique id gives a pair the same answer whichever way round Bullet passes
    // it.
    if (proxy1->m_uniqueId < proxy0->m_uniqueId)
    {
        btBroadphaseProxy* swap = proxy0;
        proxy0 = proxy1;
        proxy1 = swap;
    }
    const u32 first = CollisionWord::FromFilter(proxy0->m_collisionFilterGroup, proxy0->m_collisionFilterMask);
    const u32 second = CollisionWord::FromFilter(proxy1->m_collisionFilterGroup, proxy1->m_collisionFilterMask);
    return Physics::ShouldCollide(first, second, *table);
}

namespace Physics
{
// The checks run from strongest to weakest: a shared system group settles the answer alone, then
// the layer mask can refuse, and only then do the teams count.
bool ShouldCollide(u32 a, u32 b, const CollisionMaskTable& table)
{
    const u32 group = CollisionWord::Group(a);
    // Group 0 means no group, so two ungrouped objects go on to the layer test.
    if (group != 0 && group == CollisionWord::Group(b))
    {
        const u32 subA = (a >> CollisionWord::kSubPartShift) & 0x1f;
        const u32 excludedA = (a >> CollisionWord::kExcludedShift) & 0x1f;
        const u32 subB = (b >> CollisionWord::kSubPartShift) & 0x1f;
        const u32 excludedB = (b >> CollisionWord::kExcludedShift) & 0x1f;
        // Each side names one sub-part it will not touch, and one refusal is enough. With a =
        // sub-part 2 excluding 1 and b = sub-part 1 excluding 0, the pair is refused because b's
        // sub-part is the one a excludes. Members that leave both fields at 0 never collide with
        // each other.
        return subA != excludedB && subB != excludedA;
    }
    // Only the row of the first word is read, which is enough because the table is symmetric.
    if ((table.masks[CollisionWord::Layer(a)] & (1u << CollisionWord::Layer(b))) == 0)
        return false;

    const u32 ma = CollisionWord::Mode(a);
    const u32 mb = CollisionWord::Mode(b);
    // From here on at least one side has a team mode, and that mode binds the other side even if
    // its own is kTCM_NoTeam.
    if (ma == 0 && mb == 0)
        return true;
    const u32 ta = CollisionWord::Team(a);
    const u32 tb = CollisionWord::Team(b);
    if (ma == kTCM_TeamOnly || mb == kTCM_TeamOnly)
    {
        // (2,3) and (3,2) never meet; every other pair with a team-only side wants the same team.
        if (ma == kTCM_Opponent || mb == kTCM_Opponent)
            return false;
        // A plain comparison without kTeamRelation, so teams above 3 can match here: 5 meets 5.
        return ta == tb;
    }
    if ((ma == kTCM_Alliance && mb == kTCM_Opponent) || (ma == kTCM_Opponent && mb == kTCM_Alliance))
        return false;
    // The modes left are alliance or opponent on one side, with the same or no mode on the other.
    // If team 1 asks for opponents and meets team 2, the relation is 2 and the pair passes; if it
    // asks for allies, 1 is wanted and the pair is refused.
    const u32 wanted = (ma == kTCM_Opponent || mb == kTCM_Opponent) ? 2u : 1u;
    return TeamRelation(ta, tb) == wanted;
}

bool NeedsCollisionHook(s32 group0, s32 mask0, s32 group1, s32 mask1)
{
    // Reads s_table without a null check, so it may only be called between InitCollision and
    // ShutdownCollision.
    return ShouldCollide(CollisionWord::FromFilter(group0, mask0), CollisionWord::FromFilter(group1, mask1), *s_table);
}

bool FilterAccepts(s32 group0, s32 mask0, s32 group1, s32 mask1)
{
    // The pointer is copied once, so the test and the call use the same value.
    if (NeedsCollisionHookFn hook = s_hook)
        return hook(group0, mask0, group1, mask1);
    return DefaultNeedsCollision(group0, mask0, group1, mask1);
}

void InitCollision(CollisionMaskTable** table)
{
    // From here Bullet's blocks come from Memory. A block has to be released by the functions that
    // match its allocation, so Bullet objects must not live across this switch or the one in
    // ShutdownCollision.
    btAlignedAllocSetCustomAligned(&BulletAlignedAlloc, &BulletFree);
    btAlignedAllocSetCustom(&BulletAlloc, &BulletFree);

    CollisionMaskTable* created = static_cast<CollisionMaskTable*>(Memory::Alloc(sizeof(CollisionMaskTable),
                                                                                 MemoryTag::TitleMisc));
    // Counter and masks are all assigned here, so nothing depends on what the fresh block
    // contains.
    created->groupCounter = 4;
    for (u32& mask : created->masks)
        mask = 1u; // row 0 (kLAYER_All) meets everything; every row meets it
    created->masks[0] = ~0u;
    for (const MaskRow& row : kMaskRows)
        for (u32 partner : row.partners)
            if (partner != kLAYER_All) // unused slots; bit 0 is set everywhere already
                AddPair(*created, row.row, partner);

    // The table is published before the hook, because the hook dereferences s_table.
    s_table = created;
    if (table != nullptr)
        *table = created;
    s_filter.table = created;
    s_hook = &NeedsCollisionHook;
    s_globalFilter = &s_filter;
}

void ShutdownCollision()
{
    // The filter and the hook let go of the table before it is freed, so neither is left with a
    // dangling pointer.
    s_filter.table = nullptr;
    s_globalFilter = nullptr;
    s_hook = nullptr;
    if (s_table != nullptr)
        Memory::Free(s_table);
    s_table = nullptr;
    // Null makes Bullet fall back to its default allocation functions.
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    btAlignedAllocSetCustom(nullptr, nullptr);
}

CollisionMaskTable* GetMaskTable()
{
    return s_table;
}

NeedsCollisionHookFn GetNeedsCollisionHook()
{
    return s_hook;
}

LWbtOverlapFilterCallback* GetGlobalOverlapFilter()
{
    return s_globalFilter;
}

u32 AllocateSystemGroup()
{
    // Needs the table, so InitCollision must have run. The value before the increment is handed
    // out: at 2047 the caller gets 2047 and the counter returns to 4, which keeps groups within
    // the word's 11 bits. 0 is never handed out, as it means no group.
    const u32 group = s_table->groupCounter;
    u32 next = group + 1;
    if (next >= 2048)
        next = 4;
    s_table->groupCounter = next;
    return group;
}

void ResetSystemGroups()
{
    // Does nothing without a table, so it may be called before InitCollision or after
    // ShutdownCollision.
    if (s_table != nullptr)
        s_table->groupCounter = 4;
}

void RegisterCollisionEnums()
{
    for (u32 i = 0; i < sizeof(kLayerNames) / sizeof(kLayerNames[0]); ++i)
        Enum::AddValue(typeid(CollisionLayer), kLayerNames[i], s32(i));
    // The offset keeps query values in the layers' number space: the first name gets 21, the last
    // 30.
    for (u32 i = 0; i < sizeof(kQueryNames) / sizeof(kQueryNames[0]); ++i)
        Enum::AddValue(typeid(CollisionQuery), kQueryNames[i], s32(kQUERY_Static + i));
    for (u32 i = 0; i < 4; ++i)
        Enum::AddValue(typeid(TeamCollisionMode), kModeNames[i], s32(i));
}
} // namespace Physics
