/*
 * Turns a trigger volume's reports of entering and leaving entities into notifications that
 * scripts can create. A script function builds the object from a trigger entity, and the
 * constructor stores only handles and flags; SetActive then registers it with the volume. From
 * there OnTriggerVolumeChanged sets the fields published as attributes, and FireFor fires once for
 * each matching record. The volume keeps a plain pointer to its listener, so switching off and
 * destruction both take the object out of the list.
 */
#include "game/world/TriggerVolumeNotification.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/world/WorldScriptArgs.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(TriggerVolumeNotification, GameNotification, MemoryTag::Object, nullptr,
                  &TriggerVolumeNotification::DeclareAttributes, &GameNotification::LuaMethods)

namespace
{
// (trigger entity [, watched entity]): notifies on entry, on leaving or both, as the kind says;
// nothing when the trigger entity is nil or has no trigger volume.
template <bool kOnEnter, bool kOnLeave>
int ScriptTriggerNotification(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1 && count != 2)
        return 0;
    auto* volume = WorldScriptArgs::ComponentArg<CoTriggerVolume>(state, 1);
    // A second argument that yields no entity has the same effect as leaving it out: the
    // notification then fires for any entity.
    Entity* watched = count == 2 ? WorldScriptArgs::EntityArg(state, 2) : nullptr;
    if (volume == nullptr)
        return 0;
    Lua::PushRTTIObject(state, new TriggerVolumeNotification(volume, watched, kOnEnter, kOnLeave));
    return 1;
}
} // namespace

TriggerVolumeNotification::TriggerVolumeNotification(CoTriggerVolume* volume, Entity* watched, bool onEnter,
                                                     bool onLeave)
    : m_onEnter(onEnter), m_onLeave(onLeave)
{
    EntityRef::FromObject(volume != nullptr ? volume->GetOwner() : nullptr, m_trigger);
    EntityRef::FromObject(watched, m_watched);
}

TriggerVolumeNotification::~TriggerVolumeNotification()
{
    if (CoTriggerVolume* volume = FindVolume(); volume != nullptr && volume->HasListener(this))
        volume->RemoveListener(this);
}

void TriggerVolumeNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("Added", false, QUILL_MEMBER_POSITION(TriggerVolumeNotification, m_added)));
    list.Add(
        new ReferenceAttribute<EntityRef>("Entity", false, QUILL_MEMBER_POSITION(TriggerVolumeNotification, m_entity)));
    list.Add(new ReferenceAttribute<EntityRef>("TriggerEntity", false,
                                               QUILL_MEMBER_POSITION(TriggerVolumeNotification, m_triggerEntity)));
}

void TriggerVolumeNotification::Register()
{
    static bool s_done = false;
    // A second call would append the three script functions again.
    if (s_done)
        return;
    s_done = true;
    (void)StaticType();
    AppendScriptFunction(ScriptLibrary::Game, "CreateTriggerVolumeNotification",
                         &ScriptTriggerNotification<true, true>);
    AppendScriptFunction(ScriptLibrary::Game, "NotifyOnTriggerEntered", &ScriptTriggerNotification<true, false>);
    AppendScriptFunction(ScriptLibrary::Game, "NotifyOnTriggerExited", &ScriptTriggerNotification<false, true>);
}

// Looks the component up through the handle on each use, so callers have to handle null: the
// entity may no longer resolve or may have no trigger volume.
CoTriggerVolume* TriggerVolumeNotification::FindVolume()
{
    Entity* trigger = m_trigger.Get();
    return trigger != nullptr ? trigger->GetComponent<CoTriggerVolume>() : nullptr;
}

void TriggerVolumeNotification::SetActive(bool active)
{
    GameNotification::SetActive(active);
    CoTriggerVolume* volume = FindVolume();
    if (volume == nullptr)
        return;
    if (!active)
    {
        if (volume->HasListener(this))
            volume->RemoveListener(this);
        return;
    }
    volume->AddListener(this);
    // A player trigger tests only players and the entities it watches, so any other entity has to
    // be added here before it can be reported. Switching off removes the listener but leaves the
    // entity watched.
    if (Entity* watched = m_watched.Get())
        if (auto* players = DynamicCast<CoPlayerTrigger>(volume))
            players->AddWatchedEntity(watched);
}

void TriggerVolumeNotification::FireFor(const Array<OverlapHit>& hits)
{
    for (const OverlapHit& hit : hits)
    {
        // The callback run by Fire may switch this notification off, so the flag is read again
        // before each record and the remaining ones are dropped.
        if (!IsActive())
            return;
        if (m_watched.Index() != -1 && !(hit.entity == m_watched))
            continue;
        m_entity = hit.entity;
        Fire();
    }
}

void TriggerVolumeNotification::OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                                       const Array<OverlapHit>& left)
{
    EntityRef::FromObject(volume != nullptr ? volume->GetOwner() : nullptr, m_triggerEntity);
    // The callback reads this flag, so it is set before each pass. A callback that switches the
    // notification off during the first pass silences the second too, through the test in FireFor.
    m_added = true;
    if (m_onEnter)
        FireFor(entered);
    m_added = false;
    if (m_onLeave)
        FireFor(left);
}

void TriggerVolumeNotification::OnListenerNotify(u32 what, void* data)
{
    (void)what;
    (void)data;
    SetActive(false);
}
