#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class NetProfile;

// What the local player is doing, as rich presence names it. The values' names are registered by the battle
// subsystem; presence uses Exploring and Battling.
enum CombatState : s32
{
    kCOMBATSTATE_None = -1,
    kCOMBATSTATE_MainMenu = 0,
    kCOMBATSTATE_Exploring = 1,
    kCOMBATSTATE_Battling = 2,
};

// One place of the game world: the level names that belong to it, its text and platform context, and the combat
// state its action text is taken from instead of the player's (kCOMBATSTATE_None: the player's).
struct RPLocationData : Object
{
    QUILL_RECORD(RPLocationData)
public:
    Array<String> Worlds{MemoryTag::Network};
    LineCode RPLineCode;
    s32 RPContextID = 0;
    CombatState RPStateOverride = kCOMBATSTATE_None;

    static void DeclareAttributes(AttributeArray& list);
};

// The action texts of one combat state: one alternative is picked at random, with the context of the same index
// (0 past the end of RPContextIDs).
struct RPActionData : Object
{
    QUILL_RECORD(RPActionData)
public:
    Array<LineCode> RPLineCodes{MemoryTag::Network};
    Array<s32> RPContextIDs{MemoryTag::Network};

    static void DeclareAttributes(AttributeArray& list);
};

// The resource "Gameplay/Presence" ("RchPr"): the presence sentence with its two placeholders, the locations
// (searched in order) and the action texts by combat state.
class RichPresenceData final : public RTTIObject
{
    QUILL_RTTI(RichPresenceData)
public:
    Name RichPresenceID;
    LineCode RichPresenceLinecode;
    String ActionVariableName;
    String LocationVariableName;
    Array<RPLocationData> Locations{MemoryTag::Network};
    HashTable<CombatState, RPActionData> PlayerStates{MemoryTag::Network};

    static void DeclareAttributes(AttributeArray& list);
    // The types and the resource type's manager and text functions; once.
    static void RegisterTypes();
};

// The presence state one game session keeps. The resource is looked up on the first update that finds a
// platform profile and held (one acquisition) from then on; a test may set `data` itself, and nothing is then
// looked up or released.
struct RichPresenceState
{
    RichPresenceState() = default;
    RichPresenceState(const RichPresenceState&) = delete;
    RichPresenceState& operator=(const RichPresenceState&) = delete;
    ~RichPresenceState();

    String lastLevelName;
    s32 lastCombatState = kCOMBATSTATE_None;
    s32 locationStateOverride = kCOMBATSTATE_None;
    LineCode locationLineOverride;
    String locationText;
    String actionText;
    // Seconds to the next update; 0, so the first update runs at once.
    float timer = 0.0f;
    RsRef<RichPresenceData> resource;
    const RichPresenceData* data = nullptr;
    bool acquired = false;
};

// Rich presence: every 6 s of frame time the location and the action of the local player are worked out, their
// texts picked from the string table and handed to the platform profile, which decides what reaches the platform.
// Main thread.
namespace RichPresence
{
constexpr float kUpdateInterval = 6.0f;

// What presence asks of the game, which lives later in the build: the current level's name (the level file's
// title) and whether a battle runs. Without them the level is unnamed and no battle runs.
struct GameHooks
{
    const char* (*levelName)() = nullptr;
    bool (*battleRunning)() = nullptr;
};
void SetGameHooks(const GameHooks& hooks);

// One frame of a game session: `gameRunning` says whether the session holds a rules object. The profile may be
// null (nothing happens but the timer's restart).
void Update(RichPresenceState& state, NetProfile* profile, bool gameRunning, float elapsed);

void UpdateLocation(RichPresenceState& state, NetProfile& profile, const char* levelName);
void UpdateAction(RichPresenceState& state, NetProfile& profile, s32 combatState);
void ComposeText(RichPresenceState& state, NetProfile& profile);

// Whether the platform answered that it takes presence; once true it stays true for the process. Forgotten when
// the network shuts down, so a platform started again is asked again.
bool IsInitialised();
void ForgetInitialisation();
} // namespace RichPresence
