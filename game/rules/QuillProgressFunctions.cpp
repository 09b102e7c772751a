/*
 * Gives scripts access to the current rules: experience, candy, quests, the party and its health,
 * in-game screens, saves and script variables, with a few debug helpers. The usual path is to
 * check the argument count, fetch the rules, call them and return the number of results pushed for
 * Lua. Where the arguments do not fit or the rules are missing, a function typically returns no
 * result, which a script reads as nil. The functions keep no state of their own: what lasts lives
 * in the rules, the missions or the platform's profile. Register hands the tables at the end to
 * their script libraries.
 */
#include "game/rules/QuillProgressFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "game/missions/Mission.h"
#include "game/missions/MissionResources.h"
#include "game/missions/QuestObjective.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameProfile.h"
#include "net/game/SessionManager.h"
#include "net/platform/NetProfile.h"
#include "reflection/RTTIType.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

// A named namespace: the unity build joins this file with others that have helpers of the same
// names.
namespace QuillProgressScript
{
// Can be null, so callers test it. It is fetched for each call and not kept, so that no function
// holds on to rules that have since gone.
QuillRules* Rules()
{
    return QuillRules::GetCurrentQuill();
}

bool Count(lua_State* state, int count)
{
    return lua_gettop(state) == count;
}

// The rules, for a call with exactly `count` arguments; null otherwise.
QuillRules* RulesWith(lua_State* state, int count)
{
    // One null stands for both failures, a wrong count and missing rules, so the caller returns
    // without results and cannot say which it was.
    return Count(state, count) ? Rules() : nullptr;
}

// Returning 1 lets a caller push its only result and report it to Lua in one statement. Integers
// pass through double, which holds every 32-bit value exactly.
int PushNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

Name NameArg(lua_State* state, int index)
{
    return Name::Intern(Lua::GetString(state, index));
}

// ---- Experience ----------------------------------------------------------------------------

// (points [, announce [, celebrate]]): both flags default to true.
int AddExperiencePoints(lua_State* state)
{
    QuillRules* rules = Rules();
    if (!Lua::ArgCountIn(state, 1, 3) || rules == nullptr)
        return 0;
    // AddExperiencePoints(50) acts as (50, true, true). To switch off only the last flag, a script
    // has to give the second one as well.
    rules->AddExperience(Lua::IntegerArg(state, 1), Lua::OptionalBoolArg(state, 2, true),
                         Lua::OptionalBoolArg(state, 3, true));
    return 0;
}

// GetExperiencePoints and GetLastExperienceAdded: the party's points.
int GetExperiencePoints(lua_State* state)
{
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushNumber(state, rules->GetExperience()) : 0;
}

// Static in the rules, so it answers even when there are no current rules.
int GetMaxLevel(lua_State* state)
{
    return PushNumber(state, QuillRules::GetMaxLevel());
}

int GetExperienceLevel(lua_State* state)
{
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushNumber(state, rules->ComputeExperienceLevel()) : 0;
}

int GetXPToNextLevel(lua_State* state)
{
    const QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    // Filled by ComputeExperienceLevel beside its result; the level itself is not needed here.
    s32 missing = 0;
    (void)rules->ComputeExperienceLevel(&missing);
    return PushNumber(state, missing);
}

// 0 to 100: how far the points have come from this level's threshold to the next; 100 at the
// top level.
int GetPercentXPThisLevel(lua_State* state)
{
    const QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    s32 missing = 0;
    const s32 level = rules->ComputeExperienceLevel(&missing);
    // Has to come before the span is computed, because the top level has no next threshold to
    // measure against.
    if (level >= QuillRules::GetMaxLevel())
        return PushNumber(state, 100.0);
    const s32 span = QuillRules::LevelThreshold(level + 1) - QuillRules::LevelThreshold(level);
    // What is missing is the rest of the span, so the difference is what the party has earned.
    // With thresholds of 100 and 300 and 150 points, the span is 200, 150 are missing and the
    // answer is 100 * 50 / 200 = 25. Equal thresholds give a span of 0 and answer 0 instead of
    // dividing by it.
    return PushNumber(state, span > 0 ? 100.0 * double(span - missing) / double(span) : 0.0);
}

// (level): the points become the level's threshold (clamped to 1..max).
int SetLevel(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    // Points beyond the threshold are lost: if level 3 starts at 300, a party with 420 points that
    // is set to level 3 ends with 300.
    rules->SetExperience(QuillRules::LevelThreshold(Lua::IntegerArg(state, 1)));
    return 0;
}

// ---- Candy ---------------------------------------------------------------------------------

int AddCandyAmount(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    rules->AddCandy(Lua::IntegerArg(state, 1));
    return 0;
}

int SubCandyAmount(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    // Taking is adding a negative amount: SubCandyAmount(5) becomes AddCandy(-5), so both
    // directions go through one method of the rules.
    rules->AddCandy(-Lua::IntegerArg(state, 1));
    return 0;
}

// GetCandyAmount and GetTotalCandyAmount: the party's one bag.
int GetCandyAmount(lua_State* state)
{
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushNumber(state, rules->GetCandy()) : 0;
}

int GetMaxCandyAmount(lua_State* state)
{
    return PushNumber(state, QuillRules::kMaxCandy);
}

// ---- Lasting marks -------------------------------------------------------------------------

int IsPlayerMirrow(lua_State* state)
{
    // Without rules the script gets nothing, not false. A Lua condition treats both alike, but a
    // comparison with false tells them apart.
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushBool(state, rules->GetPlayerIsMirrow()) : 0;
}

int GetHardcorn(lua_State* state)
{
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushBool(state, rules->GetHardcorn()) : 0;
}

// The game has no downloadable content.
int IsDLCGame(lua_State* state)
{
    return PushBool(state, false);
}

int IsQuestAccomplishmentDone(lua_State* state)
{
    const QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    return PushBool(state, rules->HasQuestAccomplishment(NameArg(state, 1)));
}

int PrintQuestAccomplishments(lua_State*)
{
    // The names go to the log only; the script gets no list back.
    if (const QuillRules* rules = Rules())
        for (const Name& name : rules->GetQuestAccomplishments())
            Log::Get().Printf(kLogGame, kLogTrace, "quest accomplishment: %s", name.Text());
    return 0;
}

int AddQuestAccomplishment(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    rules->AddQuestAccomplishment(NameArg(state, 1));
    return 0;
}

int RemoveQuestAccomplishment(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    rules->RemoveQuestAccomplishment(NameArg(state, 1));
    return 0;
}

// ---- Quest objectives ----------------------------------------------------------------------

// (mission, objective resource path)
int AddQuestObjective(lua_State* state)
{
    if (!Count(state, 2))
        return 0;
    Mission* mission = Mission::FromScriptArg(state, 1);
    const char* path = Lua::GetString(state, 2);
    // An empty path ends quietly here, while a path that names no objective gets the warning
    // below.
    if (mission == nullptr || path[0] == 0)
        return 0;
    // Found as the missions find their other resources: an unknown name adds nothing.
    const u32 handle = MissionResources::Lookup(path, QuestObjective::ClassName());
    // The lowest bit of the handle tells whether the lookup found something. When it is clear the
    // handle is not wrapped in a reference, and the mission stays as it was.
    if ((handle & 1u) == 0)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "AddQuestObjective: no quest objective \"%s\"", path);
        return 0;
    }
    mission->AddObjective(RsRef<QuestObjective>(RsHandle(handle)));
    return 0;
}

// (mission, alias)
int HasQuestObjective(lua_State* state)
{
    if (!Count(state, 2))
        return 0;
    const Mission* mission = Mission::FromScriptArg(state, 1);
    // No result means that the first argument was no mission; false means that the mission has no
    // objective of that alias.
    return mission != nullptr ? PushBool(state, mission->HasObjective(NameArg(state, 2))) : 0;
}

int RemoveQuestObjective(lua_State* state)
{
    if (!Count(state, 2))
        return 0;
    if (Mission* mission = Mission::FromScriptArg(state, 1))
        (void)mission->RemoveObjective(NameArg(state, 2));
    return 0;
}

// Walks the tree of active missions depth first and adds a mission before its children, so parents
// stand ahead of their descendants in the list. A mission without objectives is left out, but its
// children are still visited. A null mission ends the walk on that branch.
void CollectQuestMissions(Mission* mission, Array<Mission*>& out)
{
    if (mission == nullptr)
        return;
    if (mission->GetObjectives().Count() > 0)
        out.Add(mission);
    for (const auto& entry : mission->GetActiveChildren())
        CollectQuestMissions(entry.value, out);
}

// A list of the missions of the tree that hold objectives, as their script tables.
int GetActiveQuestMissions(lua_State* state)
{
    const QuillRules* rules = Rules();
    Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr;
    if (root == nullptr)
        return 0;
    Array<Mission*> missions(MemoryTag::Gameplay);
    CollectQuestMissions(root, missions);
    // The count only reserves room; the list may turn out shorter.
    lua_createtable(state, int(missions.Count()), 0);
    int index = 0;
    // The index grows only when an object was pushed, so a mission without one leaves no hole: if
    // the second of three has none, the first and third stand at 1 and 2. lua_rawseti takes the
    // value off the stack, which leaves the table on top as the result.
    for (const Mission* mission : missions)
        if (Mission::PushScriptObject(state, mission))
            lua_rawseti(state, -2, ++index);
    return 1;
}

// (mission): its title and description line code names.
int GetMissionTitleAndDescription(lua_State* state)
{
    if (!Count(state, 1))
        return 0;
    const Mission* mission = Mission::FromScriptArg(state, 1);
    if (mission == nullptr)
        return 0;
    // Two separate results, both texts, unlike the line codes of GetQuestForMission, which are
    // numbers.
    lua_pushstring(state, mission->GetTitleLineCode().Text());
    lua_pushstring(state, mission->GetDescriptionLineCode().Text());
    return 2;
}

int GetNumQuestsForMission(lua_State* state)
{
    if (!Count(state, 1))
        return 0;
    const Mission* mission = Mission::FromScriptArg(state, 1);
    return mission != nullptr ? PushNumber(state, mission->GetObjectives().Count()) : 0;
}

// (mission, index from 1): the objective's alias, whether it is checked, its description and
// counter line codes and its icon alias, checked objectives first; nothing past the end.
int GetQuestForMission(lua_State* state)
{
    if (!Count(state, 2))
        return 0;
    const Mission* mission = Mission::FromScriptArg(state, 1);
    // Scripts count from 1, so 1 becomes 0. A script's 0 becomes -1 and is refused below, before
    // the cast to u32 could make it a large index.
    const s32 index = Lua::IntegerArg(state, 2) - 1;
    if (mission == nullptr || index < 0)
        return 0;
    Array<QuestObjective*> objectives(MemoryTag::Gameplay);
    // The list is built anew on each call in the order CollectObjectives gives. An index is
    // therefore only good until the objectives change: checking one can move others to a new
    // place.
    mission->CollectObjectives(objectives);
    // Lets a script ask for 1, 2, 3 and so on until nothing comes back, without fetching the
    // number of objectives first.
    if (u32(index) >= objectives.Count())
        return 0;
    const QuestObjective& objective = *objectives[u32(index)];
    lua_pushstring(state, objective.ObjectiveAlias.Text());
    lua_pushboolean(state, objective.bChecked ? 1 : 0);
    lua_pushnumber(state, double(objective.DescriptionLineCode.GetCode()));
    lua_pushnumber(state, double(objective.CounterLineCode.GetCode()));
    lua_pushstring(state, objective.IconAlias.Text());
    return 5;
}

// ---- The party -----------------------------------------------------------------------------

// (prototype name): the new companion, nothing when none was added.
int AddCompanion(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    Entity* companion = rules->AddCompanion(NameArg(state, 1));
    // Without a new entity the call has no result, so a script can test for nil to see that the
    // party did not grow.
    if (companion == nullptr)
        return 0;
    Lua::PushRTTIObject(state, companion);
    return 1;
}

// (index from 0 or the companion's entity)
int RemoveCompanion(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    // Stays -1 when the argument is neither a number nor the entity of a companion. The rules are
    // then asked to remove -1, and the script gets their answer.
    s32 index = -1;
    // lua_isnumber also accepts text that reads as a number, so "1" is taken as an index. For any
    // other argument the entity is compared with that of each companion in turn.
    if (lua_isnumber(state, 1))
        index = Lua::IntegerArg(state, 1);
    else if (const RTTIObject* entity = Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false))
        for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
            if (rules->FindCompanionEntity(s32(i)) == entity)
                index = s32(i);
    return PushBool(state, rules->RemoveCompanion(index));
}

int GetCompanionCount(lua_State* state)
{
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushNumber(state, rules->GetCompanionCount()) : 0;
}

// (index from 0): the companion's entity; nothing for no such companion.
int GetCompanionEntity(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    Entity* companion = rules->FindCompanionEntity(Lua::IntegerArg(state, 1));
    if (companion == nullptr)
        return 0;
    Lua::PushRTTIObject(state, companion);
    return 1;
}

// A list of the companions' entities, in party order.
int GetCompanions(lua_State* state)
{
    QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    lua_createtable(state, int(rules->GetCompanionCount()), 0);
    int index = 0;
    // A companion whose entity is not found is skipped and takes no position, so a place in the
    // list is not a companion index: if companion 0 has no entity, companion 1 stands at position
    // 1, not 2.
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
        if (Entity* companion = rules->FindCompanionEntity(s32(i)))
        {
            Lua::PushRTTIObject(state, companion);
            lua_rawseti(state, -2, ++index);
        }
    return 1;
}

// A list of the members' prototype names: the player's, then each companion's.
int GetPartyNames(lua_State* state)
{
    QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    lua_newtable(state);
    int index = 0;
    // Without a local player the companions start at position 1, so the first name is the player's
    // only when there is one.
    if (const Entity* player = rules->GetLocalPlayer())
    {
        lua_pushstring(state, player->GetPrototypeName().Text());
        lua_rawseti(state, -2, ++index);
    }
    // The names are asked of the rules by index, without a look at the entities, so a companion
    // whose entity is not found still has its entry here, while GetCompanions leaves it out.
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
    {
        lua_pushstring(state, rules->GetCompanionPrototype(s32(i)).Text());
        lua_rawseti(state, -2, ++index);
    }
    return 1;
}

// A list of the members' costume aliases, the player's first.
int GetPartyCostumes(lua_State* state)
{
    QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    lua_newtable(state);
    int index = 0;
    // Used for the player and the companions alike. It captures the position by reference, so the
    // numbering runs on from one call to the next, and a missing member takes no position.
    const auto push = [&](Entity* member) {
        if (member == nullptr)
            return;
        const Name costume = QuillRules::GetCostumeOf(member);
        lua_pushstring(state, costume.Text());
        lua_rawseti(state, -2, ++index);
    };
    push(rules->GetLocalPlayer());
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
        push(rules->FindCompanionEntity(s32(i)));
    return 1;
}

// The party goes back to its respawn points.
int RespawnPartyAtLastRepawnPt(lua_State*)
{
    if (QuillRules* rules = Rules())
        (void)rules->RespawnPartyAtRespawnPoints();
    return 0;
}

// Members: 0 the player, 1 and 2 the companions (default 0).
s32 MemberArg(lua_State* state, int index)
{
    return Lua::IsArgGiven(state, index) ? Lua::IntegerArg(state, index) : 0;
}

// ([member]): the member's current health.
int GetCurrentHealth(lua_State* state)
{
    const QuillRules* rules = Rules();
    if (!Lua::ArgCountIn(state, 0, 1) || rules == nullptr)
        return 0;
    // GetCurrentHealth() and GetCurrentHealth(0) both ask for the player; a second argument makes
    // the call return nothing.
    return PushNumber(state, rules->GetMemberHealth(MemberArg(state, 1)));
}

// ([member]): the member's maximum health.
int GetMaxTotalHealth(lua_State* state)
{
    const QuillRules* rules = Rules();
    if (!Lua::ArgCountIn(state, 0, 1) || rules == nullptr)
        return 0;
    return PushNumber(state, rules->GetMemberMaxHealth(MemberArg(state, 1)));
}

// (value) for the player, or (member, value); at most the member's maximum, at least 0.
int SetHealth(lua_State* state)
{
    QuillRules* rules = Rules();
    if (!Lua::ArgCountIn(state, 1, 2) || rules == nullptr)
        return 0;
    // The value is the last argument in both forms: SetHealth(50) is for the player, SetHealth(1,
    // 50) for the first companion. The test above has already limited the count to one or two.
    const s32 member = lua_gettop(state) == 2 ? Lua::IntegerArg(state, 1) : 0;
    float value = float(lua_tonumber(state, lua_gettop(state)));
    const float most = rules->GetMemberMaxHealth(member);
    // With a maximum of 120, a value of 500 becomes 120 and -5 becomes 0. The maximum is that of
    // the chosen member, so the member has to be known first.
    value = value < 0.0f ? 0.0f : (value > most ? most : value);
    rules->SetMemberHealth(member, value);
    return 0;
}

// A base of 100 with 20 from the costume and 5 from the pail gives 125. Nothing is clamped here.
float StatTotal(const QuillRules::CombinedStat& stat)
{
    return stat.BaseValue + stat.CostumeMod + stat.PailMod;
}

// ([member]): the member's combined health (base, costume and pail), 0 without records.
int GetHealthPoints(lua_State* state)
{
    QuillRules* rules = Rules();
    if (!Lua::ArgCountIn(state, 0, 1) || rules == nullptr)
        return 0;
    QuillRules::CombinedStat health;
    QuillRules::CombinedStat attack;
    // Both stats are filled by one call, so the attack is fetched and dropped here;
    // GetAttackPoints does the reverse.
    rules->GetCombinedStats(MemberArg(state, 1), health, attack);
    return PushNumber(state, StatTotal(health));
}

// ([member]): the member's combined attack.
int GetAttackPoints(lua_State* state)
{
    QuillRules* rules = Rules();
    if (!Lua::ArgCountIn(state, 0, 1) || rules == nullptr)
        return 0;
    QuillRules::CombinedStat health;
    QuillRules::CombinedStat attack;
    rules->GetCombinedStats(MemberArg(state, 1), health, attack);
    return PushNumber(state, StatTotal(attack));
}

// ---- The in-game GUI -----------------------------------------------------------------------

int SetIngameGUIState(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    // The number is passed on as given; 0 is the state UnloadIngameGUI uses to hide the screens.
    rules->SetInGameGuiState(Lua::IntegerArg(state, 1));
    return 0;
}

// Puts every in-game screen away.
int UnloadIngameGUI(lua_State*)
{
    if (QuillRules* rules = Rules())
        rules->SetInGameGuiState(0); // kInGameModalGUIState_Hidden
    return 0;
}

int SetLastOpenNotebookPage(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    rules->SetLastNotebookPage(Lua::IntegerArg(state, 1));
    return 0;
}

int GetLastOpenNotebookPage(lua_State* state)
{
    const QuillRules* rules = Rules();
    return rules != nullptr ? PushNumber(state, rules->GetLastNotebookPage()) : 0;
}

int SetPauseEnabled(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    // Follows Lua's rule of truth, where only false and nil count as false: SetPauseEnabled(0)
    // switches the pause on. SetAutoSaveEnabled reads its argument in the same way.
    rules->SetPauseEnabled(lua_toboolean(state, 1) != 0);
    return 0;
}

int SetPauseRootPage(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    rules->SetPauseRootPage(Lua::GetString(state, 1));
    return 0;
}

int GetPauseRootPage(lua_State* state)
{
    const QuillRules* rules = Rules();
    if (rules == nullptr)
        return 0;
    // Lua makes its own copy of the text, so the script's value does not change when the page is
    // set again.
    lua_pushstring(state, rules->GetPauseRootPage().CStr());
    return 1;
}

// Functions whose state no part of the game keeps: they answer nothing.
int AnswerNothing(lua_State*)
{
    // A script can still call these names and gets no value; if they were not registered, the call
    // itself would raise a Lua error.
    return 0;
}

// ---- Achievements, sign-in and saves -------------------------------------------------------


// (name): unlocks the achievement on the platform once; true when this call unlocked it.
int UnlockAchievement(lua_State* state)
{
    // Goes through a static method, so it needs no current rules. A wrong argument count returns
    // nothing, while false means that the call was valid but unlocked nothing.
    return Count(state, 1) ? PushBool(state, QuillRules::UnlockAchievement(NameArg(state, 1))) : 0;
}

int IsAchievementUnlocked(lua_State* state)
{
    return Count(state, 1) ? PushBool(state, QuillRules::IsAchievementUnlocked(NameArg(state, 1))) : 0;
}

// The platform's help screen.
int ShowSystemHelp(lua_State*)
{
    if (NetProfile* profile = QuillRules::GetPlatformProfile())
        profile->ShowHelp();
    return 0;
}

// CheckSignIn and IsSignedIn: whether the machine's user is signed in.
int IsSignedIn(lua_State* state)
{
    const NetProfile* profile = QuillRules::GetPlatformProfile();
    // A missing platform profile answers false, so the script gets a truth value in every case.
    // Arguments are ignored.
    return PushBool(state, profile != nullptr && profile->IsSignedInLocally());
}

// (on): switches the autosave on or off.
int SetAutoSaveEnabled(lua_State* state)
{
    if (QuillRules* rules = RulesWith(state, 1))
        rules->SetAutoSaveEnabled(lua_toboolean(state, 1) != 0);
    return 0;
}

// True when the autosave was queued.
int WriteAutoSave(lua_State* state)
{
    QuillRules* rules = Rules();
    // Missing rules answer false, just like an autosave that was not queued, so the script cannot
    // tell the two apart.
    return PushBool(state, rules != nullptr && rules->AutoSave());
}

// (notification, type text): the label removal by type compares with.
int SetNotificationType(lua_State* state)
{
    if (!Count(state, 2))
        return 0;
    // The cast down relies on GetRTTIObjectArg having matched the argument against the type passed
    // to it, so that type and the cast have to name the same class.
    auto* notification =
        static_cast<GameNotification*>(Lua::GetRTTIObjectArg(state, 1, GameNotification::StaticType(), true));
    if (notification != nullptr)
        notification->SetNotificationType(Lua::GetString(state, 2));
    return 0;
}

// ---- Script variables ----------------------------------------------------------------------

// (name, value): a text, number or truth value kept with the game and saved with it; nil forgets
// the name.
int SetScriptVar(lua_State* state)
{
    // A nil has to be passed openly to forget a name: SetScriptVar("door", nil) has two arguments
    // and works, SetScriptVar("door") has one and changes nothing.
    QuillRules* rules = RulesWith(state, 2);
    if (rules == nullptr)
        return 0;
    QuillScriptSaveData& data = rules->GetScriptData();
    // The name is removed from all three maps before it is set, so this call leaves it in one of
    // them at most. Otherwise a number set after a text would stay hidden, because GetScriptVar
    // looks among the texts first.
    const Name name = NameArg(state, 1);
    (void)data.ScriptStringVars.Remove(name);
    (void)data.ScriptFloatVars.Remove(name);
    (void)data.ScriptBoolVars.Remove(name);
    // Chosen by the value's actual type, so the text "5" stays a text. Numbers are kept as float,
    // which rounds large ones: 16777217 comes back as 16777216. Tables, functions and other types
    // reach the default and, like nil, leave the name forgotten.
    switch (lua_type(state, 2))
    {
    case LUA_TSTRING: (void)data.ScriptStringVars.Set(name, String(lua_tostring(state, 2))); break;
    case LUA_TNUMBER: (void)data.ScriptFloatVars.Set(name, float(lua_tonumber(state, 2))); break;
    case LUA_TBOOLEAN: (void)data.ScriptBoolVars.Set(name, lua_toboolean(state, 2) != 0); break;
    default: break;
    }
    return 0;
}

// (name): the kept value, nil for a name not kept.
int GetScriptVar(lua_State* state)
{
    QuillRules* rules = RulesWith(state, 1);
    if (rules == nullptr)
        return 0;
    QuillScriptSaveData& data = rules->GetScriptData();
    const Name name = NameArg(state, 1);
    // Each map is asked for a pointer and not for a value, so an empty text, 0 and false count as
    // kept and are returned as they are. Only a name found in none of the maps gives nil.
    if (const String* text = data.ScriptStringVars.Find(name))
        lua_pushstring(state, text->CStr());
    else if (const float* number = data.ScriptFloatVars.Find(name))
        lua_pushnumber(state, double(*number));
    else if (const bool* flag = data.ScriptBoolVars.Find(name))
        lua_pushboolean(state, *flag ? 1 : 0);
    else
        lua_pushnil(state);
    // Holds for every branch above, since a pushed nil is a result too.
    return 1;
}

// ---- Debug ---------------------------------------------------------------------------------

// Every companion follows the player's trail; the number set following.
int FollowPlayer(lua_State* state)
{
    QuillRules* rules = Rules();
    return rules != nullptr ? PushNumber(state, rules->FollowPlayer()) : 0;
}

// Fills the three special-attack meters.
int SetSpecialSauceFull(lua_State*)
{
    if (QuillRules* rules = Rules())
        for (s32 i = 0; i < 3; ++i)
            rules->SetSpecialMeter(i, 1.0f);
    return 0;
}

// The class is found by name at run time, so the component's header is not needed here. An unknown
// name counts as 0, the same as a class without components, so a renamed class would drop out of
// the count without any message.
u32 CountOfClass(const SimWorld& world, const char* className)
{
    const RTTIType* type = RTTIType::FindByName(Name::Intern(className));
    if (type == nullptr)
        return 0;
    Array<Component*> components(MemoryTag::Gameplay);
    world.GetComponentsOfClass(type, components);
    return components.Count();
}

// The main world's destructables and candy pickups, logged and returned in that order.
int CountDestructablesAndCandy(lua_State* state)
{
    const SimulationManager* manager = SimulationManager::Get();
    // Only world 0 is counted. A missing manager and a missing world both end the call without
    // results or a log line.
    const SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return 0;
    const u32 destructables = CountOfClass(*world, "CoDestructable") + CountOfClass(*world, "CoMultiHitDestructable");
    const u32 candy = CountOfClass(*world, "CoCandyPickup");
    Log::Get().Printf(kLogGame, kLogTrace, "destructables %u, candy pickups %u", destructables, candy);
    lua_pushnumber(state, destructables);
    lua_pushnumber(state, candy);
    return 2;
}

// The mission the player is on, as its script table; nothing without one.
int GetActiveMissionForRuvbot(lua_State* state)
{
    const QuillRules* rules = Rules();
    Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr;
    Mission* active = root != nullptr ? root->GetActiveMission() : nullptr;
    // The push is tried only when there is a mission, and 1 is returned only when it succeeded, so
    // Lua is not told of a result that is not on the stack.
    return active != nullptr && Mission::PushScriptObject(state, active) ? 1 : 0;
}

// The "game" library's names and their functions. Some names share a function, as
// GetTotalCandyAmount and GetCandyAmount do, so a change to it reaches all of them. A name is the
// scripts' only link to its function: renaming an entry breaks the scripts that call it, renaming
// the C++ function does not.
const ScriptFunctionEntry kGameEntries[] = {
    {"QueueShowAccountPicker", &AnswerNothing},
    {"ShowSystemHelp", &ShowSystemHelp},
    {"SetScriptVar", &SetScriptVar},
    {"PlayBattleEffect", &AnswerNothing},
    {"GetScriptVar", &GetScriptVar},
    {"UnlockAchievement", &UnlockAchievement},
    {"IsAchievementUnlocked", &IsAchievementUnlocked},
    {"SetIngameGUIState", &SetIngameGUIState},
    {"GetInGameGUIStartFrame", &AnswerNothing},
    {"SetLastOpenNotebookPage", &SetLastOpenNotebookPage},
    {"GetLastOpenNotebookPage", &GetLastOpenNotebookPage},
    {"SetPauseEnabled", &SetPauseEnabled},
    {"UnloadIngameGUI", &UnloadIngameGUI},
    {"SetPauseRootPage", &SetPauseRootPage},
    {"GetPauseRootPage", &GetPauseRootPage},
    {"GetPauseWhereCameFrom", &AnswerNothing},
    {"GetControllerUIFrame", &AnswerNothing},
    {"AddExperiencePoints", &AddExperiencePoints},
    {"GetLastExperienceAdded", &GetExperiencePoints},
    {"GetExperiencePoints", &GetExperiencePoints},
    {"GetMaxLevel", &GetMaxLevel},
    {"GetExperienceLevel", &GetExperienceLevel},
    {"GetXPToNextLevel", &GetXPToNextLevel},
    {"GetPercentXPThisLevel", &GetPercentXPThisLevel},
    {"AddCandyAmount", &AddCandyAmount},
    {"SubCandyAmount", &SubCandyAmount},
    {"GetTotalCandyAmount", &GetCandyAmount},
    {"GetCandyAmount", &GetCandyAmount},
    {"GetMaxCandyAmount", &GetMaxCandyAmount},
    {"IsPlayerMirrow", &IsPlayerMirrow},
    {"IsQuestAccomplishmentDone", &IsQuestAccomplishmentDone},
    {"PrintQuestAccomplishments", &PrintQuestAccomplishments},
    {"AddQuestAccomplishment", &AddQuestAccomplishment},
    {"RemoveQuestAccomplishment", &RemoveQuestAccomplishment},
    {"PlayQuestCompleteEffect", &AnswerNothing},
    {"GetPartyNames", &GetPartyNames},
    {"GetCompanions", &GetCompanions},
    {"AddCompanion", &AddCompanion},
    {"RemoveCompanion", &RemoveCompanion},
    {"GetHealthPoints", &GetHealthPoints},
    {"GetAttackPoints", &GetAttackPoints},
    {"GetMaxAttackPoints", &AnswerNothing},
    {"AddQuestObjective", &AddQuestObjective},
    {"SetMaxLevelsForPlayer", &AnswerNothing},
    {"SetPlayerHealthForLevel", &AnswerNothing},
    {"SetPlayerAttackForLevel", &AnswerNothing},
    {"HasQuestObjective", &HasQuestObjective},
    {"RemoveQuestObjective", &RemoveQuestObjective},
    {"GetActiveQuestMissions", &GetActiveQuestMissions},
    {"GetMissionTitleAndDescription", &GetMissionTitleAndDescription},
    {"GetNumQuestsForMission", &GetNumQuestsForMission},
    {"GetQuestForMission", &GetQuestForMission},
    {"GetPartyCostumes", &GetPartyCostumes},
    {"GetCompanionCount", &GetCompanionCount},
    {"GetCompanionEntity", &GetCompanionEntity},
    {"GetCurrentHealth", &GetCurrentHealth},
    {"SetHealth", &SetHealth},
    {"GetMaxTotalHealth", &GetMaxTotalHealth},
    {"GetHardcorn", &GetHardcorn},
    {"UnlockAchievement", &UnlockAchievement},
    {"SetLevel", &SetLevel},
    {"RestoreSavedOutfits", &AnswerNothing},
    {"IsDLCGame", &IsDLCGame},
    {"HidePartyCandyPails", &AnswerNothing},
    {"RespawnPartyAtLastRepawnPt", &RespawnPartyAtLastRepawnPt},
    {"SetAutoSaveEnabled", &SetAutoSaveEnabled},
    {"WriteAutoSave", &WriteAutoSave},
    {"CheckSignIn", &IsSignedIn},
    {"QueueShowSignIn", &AnswerNothing},
    {"IsSignedIn", &IsSignedIn},
    {"RefreshCombinedStats", &AnswerNothing},
    {"SetNotificationType", &SetNotificationType},
};

const ScriptFunctionEntry kDebugEntries[] = {
    {"FollowPlayer", &FollowPlayer},
    {"CountDestructablesAndCandy", &CountDestructablesAndCandy},
    {"SetSpecialSauceFull", &SetSpecialSauceFull},
    {"GetActiveMissionForRuvbot", &GetActiveMissionForRuvbot},
};

// The same function as in the "game" table, so an achievement unlocks alike from either library.
const ScriptFunctionEntry kBattleEntries[] = {
    {"UnlockAchievement", &UnlockAchievement},
};
} // namespace QuillProgressScript

// Later calls return at once, so that the names are not appended twice. The tables are constants
// of the namespace and stay valid after the call.
void QuillProgressFunctions::Register()
{
    using namespace QuillProgressScript;
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kGameEntries);
    AppendScriptFunctions(ScriptLibrary::Debug, kDebugEntries);
    AppendScriptFunctions(ScriptLibrary::Battle, kBattleEntries);
}
