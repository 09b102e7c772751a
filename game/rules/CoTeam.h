#pragma once

#include "game/rules/Team.h"
#include "sim/Component.h"

// Puts its entity in one of the current rules' four teams and moves it between them; the entity's
// physics component learns the team for its collision filter. Main thread only.
class CoTeam final : public Component
{
    QUILL_RTTI(CoTeam)
public:
    TeamType GetTeam() const { return m_team; }
    // Moves the entity to the team and tells it (TeamChangedMessage); the same team does nothing.
    void SetTeam(TeamType team);
    // The setter of the "Team" attribute.
    void SetTeamValue(const TeamType& team) { SetTeam(team); }
    FactionType GetFaction() const { return m_faction; }
    void SetFaction(FactionType faction) { m_faction = faction; }

    void OnAttached() override;
    void OnDetached() override;
    void OnComponentAdded(Component* other) override;

    // The current rules' team of the component's team, or null (no game session with rules, or a
    // team such as kTEAM_Default that has no record).
    static Team* GetTeamRecord(const CoTeam* component);
    static Team* GetTeamRecord(s32 team);
    // The team component of an entity, or null.
    static CoTeam* Find(const Entity* entity);

    static void DeclareAttributes(AttributeArray& list);

private:
    TeamType m_team = kTEAM_Neutral;
    FactionType m_faction = kFT_Neutral;
};
