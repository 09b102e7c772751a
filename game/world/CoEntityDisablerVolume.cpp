/*
 * Gathers the listeners standing in the volume once and then switches them as a group when the
 * player enters or leaves. SetPlayerInside is the centre: an entry also tells the other registered
 * volumes that the player is not in them, though a volume whose own m_playerInside is set stays
 * on. The battle calls switch the same targets but leave m_enabled alone.
 */
#include "game/world/CoEntityDisablerVolume.h"

#include "core/Log.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoEntityDisablerListener.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoEntityDisablerVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoEntityDisablerVolume>,
                  nullptr, nullptr)

void CoEntityDisablerVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoPlayerTrigger::NotifyListeners(entered, left);
    for (OverlapHit hit : entered)
        if (CoControllerQuillPlayer::Find(hit.entity.Get()) != nullptr)
        {
            // The flag is written before the call because SetPlayerInside combines it with its
            // argument. On leaving, a flag still true would keep the targets on.
            m_playerInside = true;
            SetPlayerInside(true);
        }
    for (OverlapHit hit : left)
        if (CoControllerQuillPlayer::Find(hit.entity.Get()) != nullptr)
        {
            m_playerInside = false;
            SetPlayerInside(false);
        }
}

void CoEntityDisablerVolume::CollectTargets()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    for (EntityRef listener : rules->GetEntityDisablerListeners())
    {
        Entity* entity = listener.Get();
        CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
        // Membership is judged by the position at collection time; a target that later moves out
        // stays in the list.
        if (transform != nullptr && ContainsPoint(transform->GetWorldPosition()))
            m_targets.Add(listener);
    }
}

void CoEntityDisablerVolume::SwitchTargets(bool on)
{
    for (EntityRef target : m_targets)
        if (CoEntityDisablerListener* listener = CoEntityDisablerListener::Find(target.Get()))
            listener->SetEntityEnabled(on);
}

void CoEntityDisablerVolume::SetPlayerInside(bool inside)
{
    // Collection happens on first use and is repeated only while the list is still empty.
    if (m_targets.IsEmpty())
        CollectTargets();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // The others go first, so an entity listed both here and in a volume being switched off ends
    // up on. Passing false keeps the call from spreading further, as only an entry runs this loop.
    if (inside && rules != nullptr)
        for (EntityRef volume : rules->GetEntityDisablerVolumes())
        {
            Entity* entity = volume.Get();
            CoEntityDisablerVolume* other = entity != nullptr ? entity->GetComponent<CoEntityDisablerVolume>() : nullptr;
            if (other != nullptr && other != this)
                other->SetPlayerInside(false);
        }
    const bool on = inside || m_playerInside;
    // Turning on is applied every time, and listeners already on ignore it. Turning off is applied
    // only if the volume was on, so a repeated false does nothing.
    if (on || m_enabled)
    {
        m_enabled = on;
        SwitchTargets(on);
    }
    if (on && rules != nullptr)
    {
        CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(rules->GetLocalPlayer());
        if (controller != nullptr && controller->GetInteractor() == nullptr)
            QuillRules::EndAllPassive();
    }
}

void CoEntityDisablerVolume::DisableForBattle()
{
    // The flag pairs this call with RestoreAfterBattle: a second disable, or a restore without a
    // disable, has no effect.
    if (m_battle)
        return;
    m_battle = true;
    for (EntityRef target : m_targets)
        if (CoEntityDisablerListener* listener = CoEntityDisablerListener::Find(target.Get()))
            if (listener->IsEntityEnabled())
                listener->SetEntityEnabled(false);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: disabler volume %s: %u targets off for the battle",
                      GetOwner() != nullptr ? GetOwner()->GetName().Text() : "", m_targets.Count());
}

void CoEntityDisablerVolume::RestoreAfterBattle()
{
    if (!m_battle)
        return;
    m_battle = false;
    // Uses the flag as it is now, not as it was when the battle began, so a player who left in
    // between finds the targets off.
    SwitchTargets(m_playerInside);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: disabler volume %s: %u targets %s after the battle",
                      GetOwner() != nullptr ? GetOwner()->GetName().Text() : "", m_targets.Count(),
                      m_playerInside ? "on" : "off");
}
