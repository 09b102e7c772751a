#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

class Entity;
class GameRules;

// The four gameplay teams; kTEAM_Default asks for the team a prototype or the game chooses.
enum TeamType : s32
{
    kTEAM_Neutral = 0,
    kTEAM_Player0 = 1,
    kTEAM_Player1 = 2,
    kTEAM_Hostile = 3,
    kTEAM_Default = -2,
};
constexpr s32 kTeamCount = 4;

enum FactionType : s32
{
    kFT_Neutral = 0,
    kFT_A = 1,
    kFT_B = 2,
    kFT_C = 3,
    kFT_D = 4,
    kFT_L = 5,
    kFT_Num = 6,
    kFT_RANDOM = 7,
};

// Names only: data files and scripts use them, no attribute holds them.
enum MatchOutcome : s32
{
    kMO_None = 0,
    kMO_Win = 1,
    kMO_Lose = 2,
    kMO_Draw = 3,
};

enum SlotType : s32
{
    kST_None = 0,
    kST_Open = 1,
    kST_Closed = 2,
    kST_PendingHuman = 4,
    kST_Human = 5,
    kST_ActiveAI = 6,
    kST_PassiveAI = 7,
};

// How one team regards another.
enum Attitude : s32
{
    kAT_Neutral = 0,
    kAT_Friendly = 1,
    kAT_Hostile = 2,
};

// One of the four teams of a game, owned by the rules: its display colour, its member entities
// (borrowed; a team component joins and leaves) and how many members each class has. Main thread
// only.
class Team final : public RTTIObject
{
    QUILL_RTTI(Team)
public:
    // The rules, when given, hear of every member that joins or leaves.
    explicit Team(TeamType team = kTEAM_Neutral, GameRules* rules = nullptr);

    TeamType GetTeam() const { return m_team; }
    const vec4& GetColour() const { return m_colour; }
    const Array<Entity*>& GetMembers() const { return m_members; }

    // Counts the member under its class name and tells the rules.
    void AddMember(Entity* entity);
    // The mirror of AddMember; an entity that is not a member leaves the team as it is (the rules
    // still hear of it). The last member moves into the removed one's place.
    void RemoveMember(Entity* entity);

    // Members of that class name; 0 when none was counted.
    s32 CountOfClass(const Name& className) const;
    // Live members (not queued for destruction) of the class: with exact, of that very class (none
    // at all, without a scan, when its count is 0); otherwise of that class or one derived from it.
    // Without a list the first such member (or null); with one, every such member is appended and
    // the answer is null.
    Entity* FindMembersOfClass(const Name& className, bool exact, Array<Entity*>* out) const;

    // The enumerations of teams, factions, outcomes and slots by name, and the class; once.
    static void RegisterTypes();
    static void DeclareAttributes(AttributeArray& list);

    // The relationship of two teams: the row is the second's team, the column the first's.
    static Attitude GetRelationship(s32 firstTeam, s32 secondTeam);

private:
    TeamType m_team;
    GameRules* m_rules;
    s32 m_reserved = 0;
    vec4 m_colour;
    HashTable<Name, s32> m_memberCounts;
    Array<Entity*> m_members;
};
