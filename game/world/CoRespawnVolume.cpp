/*
 * Passes overlap changes on to the volume's listeners, then hands its three points to the rules if
 * the first player is among those that entered.
 */
#include "game/world/CoRespawnVolume.h"

#include "game/rules/QuillRules.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoRespawnVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoRespawnVolume>,
                  &CoRespawnVolume::DeclareAttributes, nullptr)

void CoRespawnVolume::DeclareAttributes(AttributeArray& list)
{
#define RESPAWN_AT(member) QUILL_MEMBER_POSITION(CoRespawnVolume, member)
    using PhysicsAttributes::AddMember;
    AddMember<EntityRef>(list, "PlayerRespawnPt", RESPAWN_AT(m_playerPoint));
    AddMember<EntityRef>(list, "Companion0RespawnPt", RESPAWN_AT(m_companionPoints[0]));
    AddMember<EntityRef>(list, "Companion1RespawnPt", RESPAWN_AT(m_companionPoints[1]));
#undef RESPAWN_AT
}

void CoRespawnVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    // Comes before the rules check, so listeners are told even when there are no current rules.
    CoTriggerVolume::NotifyListeners(entered, left);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    // The list of those that left is not examined here, so the points stay in force after the
    // player walks out. A hit whose entity no longer resolves is skipped.
    for (OverlapHit hit : entered)
    {
        Entity* entity = hit.entity.Get();
        if (entity == nullptr || entity != rules->GetPlayerEntity(0))
            continue;
        rules->SetPlayerRespawnEntity(m_playerPoint.Get());
        rules->SetCompanionRespawnEntity(0, m_companionPoints[0].Get());
        rules->SetCompanionRespawnEntity(1, m_companionPoints[1].Get());
    }
}
