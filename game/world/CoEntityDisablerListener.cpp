/*
 * Switches a whole entity on or off by adding its components to the world or removing them, and
 * carries its effect across the gap. SetEntityEnabled remembers in m_effectWasPlaying whether the
 * effect was running when the entity went off, and only then restarts it. The components must stay
 * attached while off, since Find looks this one up on a disabled entity.
 */
#include "game/world/CoEntityDisablerListener.h"

#include "core/Log.h"
#include "effects/CoEffect.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoEntityDisablerListener, Component, MemoryTag::Object, RTTICreate<CoEntityDisablerListener>,
                  &CoEntityDisablerListener::DeclareAttributes, nullptr)

void CoEntityDisablerListener::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("EntityEnabled", false,
                                          QUILL_MEMBER_POSITION(CoEntityDisablerListener, m_enabled)));
}

CoEntityDisablerListener* CoEntityDisablerListener::Find(const Entity* entity)
{
    return entity != nullptr ? entity->GetComponent<CoEntityDisablerListener>() : nullptr;
}

void CoEntityDisablerListener::SetEntityEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Entity* owner = GetOwner();
    if (owner == nullptr)
        return;
    CoEffect* effect = owner->GetComponent<CoEffect>();
    if (enabled)
    {
        // The components return to the world before the effect is enabled and restarted.
        owner->AddComponentsToWorld();
        if (effect != nullptr && m_effectWasPlaying)
        {
            effect->SetEnabled(true);
            effect->Restart();
        }
        m_effectWasPlaying = false;
    }
    else
    {
        // Read before the stop below, which would otherwise hide that the effect was playing. An
        // effect that was idle stays idle after the next enable.
        m_effectWasPlaying = effect != nullptr && effect->IsPlaying();
        if (m_effectWasPlaying)
            effect->StopAndDisable(false);
        owner->RemoveComponentsFromWorld();
    }
    Log::Get().Printf(kLogGame, kLogTrace, "entity %s %s", owner->GetName().Text(), enabled ? "enabled" : "disabled");
}
