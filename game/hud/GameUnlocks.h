#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Types.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

// The kinds of events that earn unlockable rewards, the rewards and their categories. Stored as
// 32-bit values and written by their registered names.
enum UnlockableEventType : s32
{
    kULE_None = 0,
};
enum UnlockableRewardType : s32
{
    kULR_UnlockedByDefault = 0,
};
enum UnlockableCategoryType : s32
{
    kULC_None = 0,
};

// One reward of an event: given once the event's progress reaches the threshold.
struct UnlockableReward : Object
{
    QUILL_RECORD(UnlockableReward)

    UnlockableRewardType ArtID = kULR_UnlockedByDefault;
    float Threshold = 0.0f;
    UnlockableCategoryType CategoryID = kULC_None;

    static void DeclareAttributes(AttributeArray& list);
};

class UnlockableEvent : public RTTIObject
{
    QUILL_RTTI(UnlockableEvent)
public:
    Array<UnlockableReward> Rewards{MemoryTag::Container};

    static void DeclareAttributes(AttributeArray& list);
};

// The designers' table of unlockable rewards per event kind ("Gameplay/Unlocks/Unlocks.Ulock").
// The table owns its event records; an entry may hold none.
class GameUnlocks : public RTTIObject
{
    QUILL_RTTI(GameUnlocks)
public:
    static constexpr const char* kResourceName = "Gameplay/Unlocks/Unlocks.Ulock";

    GameUnlocks() = default;
    ~GameUnlocks() override;
    GameUnlocks(const GameUnlocks&) = delete;
    GameUnlocks& operator=(const GameUnlocks&) = delete;

    HashTable<UnlockableEventType, UnlockableEvent*> Events{MemoryTag::Stats};

    static void DeclareAttributes(AttributeArray& list);
    // The types, their enumerations and the resource type's manager and text functions; once.
    static void RegisterTypes();
};

// How far the player's events have progressed and which rewards are unlocked; the profile keeps
// it and the save storage writes it to "unlocks.sav".
class UnlockProgress : public RTTIObject
{
    QUILL_RTTI(UnlockProgress)
public:
    HashTable<UnlockableEventType, float> EventProgress{MemoryTag::Stats};
    HashTable<UnlockableRewardType, bool> ArtUnlocked{MemoryTag::Stats};

    static void DeclareAttributes(AttributeArray& list);
};

// The profile's unlock record: the progress and the handle of the unlock table, looked up by name
// at construction (none when no resource has the name). The handle only names the resource: no
// reference is taken and nothing is loaded.
struct ProfileUnlocks
{
    ProfileUnlocks();

    UnlockProgress progress;
    RsRef<GameUnlocks> unlocks;
};
