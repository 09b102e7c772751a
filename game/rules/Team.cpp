/*
 * Keeps the member entities of a team together with a count per class name, and answers how two
 * teams regard each other from a fixed table. AddMember and RemoveMember change the list and the
 * counts together and then notify the rules, so the rules see the finished change.
 * FindMembersOfClass uses the counts to skip a pointless scan and otherwise walks the list.
 * RegisterTypes publishes the enumerators by name for data and scripts.
 */
#include "game/rules/Team.h"

#include "core/Enum.h"
#include "game/rules/GameRules.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(Team, RTTIObject, MemoryTag::Gameplay, RTTICreate<Team>, &Team::DeclareAttributes, nullptr)

namespace
{
// Indexed by TeamType, so the order must follow the enumerators 0 to 3: kTEAM_Player1, which is 2,
// takes the third entry.
const vec4 kTeamColours[kTeamCount] = {
    vec4(0.5f, 0.5f, 0.5f, 0.4f),
    vec4(1.0f, 1.0f, 1.0f, 0.4f),
    vec4(1.0f, 0.0f, 0.0f, 0.4f),
    vec4(0.0f, 0.0f, 0.0f, 0.4f),
};

// Rows by the second entity's team, columns by the first's.
const Attitude kTeamAttitudes[kTeamCount][kTeamCount] = {
    {kAT_Friendly, kAT_Neutral, kAT_Neutral, kAT_Neutral},
    {kAT_Neutral, kAT_Friendly, kAT_Hostile, kAT_Hostile},
    {kAT_Neutral, kAT_Hostile, kAT_Friendly, kAT_Hostile},
    {kAT_Hostile, kAT_Hostile, kAT_Hostile, kAT_Friendly},
};

// The entity must not be null. The result is a reference, so the fallback name for an entity
// without a type has to be static to outlive the call.
const Name& ClassNameOfMember(const Entity* entity)
{
    static const Name s_none;
    const RTTIType* type = entity->GetType();
    return type != nullptr ? type->GetName() : s_none;
}
} // namespace

// The range check keeps kTEAM_Default (-2) from indexing before the colour table; such a team
// shows the neutral colour, while m_team still holds -2.
Team::Team(TeamType team, GameRules* rules)
    : m_team(team), m_rules(rules),
      m_colour(team >= 0 && team < kTeamCount ? kTeamColours[team] : kTeamColours[kTEAM_Neutral]),
      m_memberCounts(MemoryTag::Gameplay), m_members(MemoryTag::Gameplay)
{
}

void Team::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<TeamType>("Team", false, QUILL_MEMBER_POSITION(Team, m_team)));
}

void Team::RegisterTypes()
{
    // Later calls return here, so no enumerator name is added a second time.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    struct EnumName
    {
        const char* name;
        s32 value;
    };
    // kTEAM_Default has a name although it has no row in the team tables, so data can ask for it.
    static const EnumName kTeams[] = {{"kTEAM_Neutral", kTEAM_Neutral}, {"kTEAM_Player0", kTEAM_Player0},
                                      {"kTEAM_Player1", kTEAM_Player1}, {"kTEAM_Hostile", kTEAM_Hostile},
                                      {"kTEAM_Default", kTEAM_Default}};
    static const EnumName kFactions[] = {{"kFT_Neutral", kFT_Neutral}, {"kFT_A", kFT_A},     {"kFT_B", kFT_B},
                                         {"kFT_C", kFT_C},             {"kFT_D", kFT_D},     {"kFT_L", kFT_L},
                                         {"kFT_Num", kFT_Num},         {"kFT_RANDOM", kFT_RANDOM}};
    static const EnumName kOutcomes[] = {
        {"kMO_None", kMO_None}, {"kMO_Win", kMO_Win}, {"kMO_Lose", kMO_Lose}, {"kMO_Draw", kMO_Draw}};
    // Each name carries its own value instead of relying on its place in the list, because
    // SlotType has no 3: kST_PendingHuman is the fourth entry but has the value 4.
    static const EnumName kSlots[] = {{"kST_None", kST_None},         {"kST_Open", kST_Open},
                                      {"kST_Closed", kST_Closed},     {"kST_PendingHuman", kST_PendingHuman},
                                      {"kST_Human", kST_Human},       {"kST_ActiveAI", kST_ActiveAI},
                                      {"kST_PassiveAI", kST_PassiveAI}};
    static const EnumName kAttitudes[] = {
        {"kAT_Neutral", kAT_Neutral}, {"kAT_Friendly", kAT_Friendly}, {"kAT_Hostile", kAT_Hostile}};
    for (const EnumName& entry : kTeams)
        Enum::AddValue(typeid(TeamType), entry.name, entry.value);
    for (const EnumName& entry : kFactions)
        Enum::AddValue(typeid(FactionType), entry.name, entry.value);
    for (const EnumName& entry : kOutcomes)
        Enum::AddValue(typeid(MatchOutcome), entry.name, entry.value);
    for (const EnumName& entry : kSlots)
        Enum::AddValue(typeid(SlotType), entry.name, entry.value);
    for (const EnumName& entry : kAttitudes)
        Enum::AddValue(typeid(Attitude), entry.name, entry.value);
    (void)StaticType();
}

// The argument order matters, as the table is not symmetric. First neutral (0) and second hostile
// (3) reads row 3, column 0 and gives kAT_Hostile; swapped, it reads row 0, column 3 and gives
// kAT_Neutral.
Attitude Team::GetRelationship(s32 firstTeam, s32 secondTeam)
{
    // Values outside the table, kTEAM_Default among them, count as neutral.
    if (firstTeam < 0 || firstTeam >= kTeamCount || secondTeam < 0 || secondTeam >= kTeamCount)
        return kAT_Neutral;
    return kTeamAttitudes[secondTeam][firstTeam];
}

void Team::AddMember(Entity* entity)
{
    if (entity == nullptr)
        return;
    // A class seen for the first time is inserted with 0 and raised to 1 by the next line.
    s32* count = m_memberCounts.FindOrInsert(ClassNameOfMember(entity), 0);
    ++*count;
    m_members.Add(entity);
    if (m_rules != nullptr)
        m_rules->OnTeamMemberAdded(entity, m_team);
}

void Team::RemoveMember(Entity* entity)
{
    if (entity == nullptr)
        return;
    // Only a member's removal changes the counts, so they always describe the member list.
    const s32 index = m_members.Find(entity);
    if (index >= 0)
    {
        const Name& className = ClassNameOfMember(entity);
        if (s32* count = m_memberCounts.Find(className))
        {
            // The last member of a class takes the entry with it, so the table holds no zero
            // counts: 2 becomes 1, and 1 becomes no entry, which CountOfClass reports as 0.
            if (*count > 1)
                --*count;
            else
                (void)m_memberCounts.Remove(className);
        }
        // The swap changes the order of the list, so members must not be removed while a loop runs
        // over GetMembers.
        m_members.RemoveAtSwap(u32(index));
    }
    if (m_rules != nullptr)
        m_rules->OnTeamMemberRemoved(entity, m_team);
}

s32 Team::CountOfClass(const Name& className) const
{
    const s32* count = m_memberCounts.Find(className);
    return count != nullptr ? *count : 0;
}

Entity* Team::FindMembersOfClass(const Name& className, bool exact, Array<Entity*>* out) const
{
    // The counts include members queued for destruction, so a count above 0 does not promise a
    // result. This exit leaves the caller's list untouched.
    if (exact && CountOfClass(className) == 0)
        return nullptr;
    for (Entity* member : m_members)
    {
        if (member == nullptr || member->IsDestroyPending())
            continue;
        const bool matches =
            exact ? ClassNameOfMember(member) == className : member->IsA(className);
        if (!matches)
            continue;
        if (out == nullptr)
            return member;
        // Matches are appended without clearing, so entries already in the caller's list stay in
        // front.
        out->Add(member);
    }
    return nullptr;
}
