/*
 * Builds notification objects for scripts and feeds them from four kinds of source: listener
 * lists, game events, per-update polling and the script functions that create them. A script
 * function checks its arguments, creates the object and pushes it to Lua; from then on the
 * source's callback or an update stores what happened in the object's members and calls Fire.
 * Sources and entities are held as EntityRef handles and looked up again at each use, since a
 * notification can outlive them. The kinds that join a listener list take themselves out in their
 * destructor, unless the list has gone first.
 */
#include "game/world/GameNotifications.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/rules/GameRules.h"
#include "game/world/WorldScriptArgs.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "nav/Navigation.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

// GameEventNotification has no type record of its own, so the kinds built on it name
// GameNotification as their parent and pass GameEventNotification::DeclareAttributes themselves. A
// new kind of that sort must do the same, or its scripts lose "Entity" and "Name". The kinds with
// nullptr there declare no attributes.
QUILL_RTTI_DEFINE(AppleBobbedNotification, GameNotification, MemoryTag::Object, RTTICreate<AppleBobbedNotification>,
                  &AppleBobbedNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(SayLineDoneNotification, GameNotification, MemoryTag::Object, RTTICreate<SayLineDoneNotification>,
                  &SayLineDoneNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(DialogSetDoneNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<DialogSetDoneNotification>, &DialogSetDoneNotification::DeclareAttributes,
                  &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(AccomplishmentNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<AccomplishmentNotification>,
                  &GameEventNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(CelebrationDoneNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<CelebrationDoneNotification>,
                  &GameEventNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(CostumePowerUsedNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<CostumePowerUsedNotification>, nullptr, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(EntityOnScreenNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<EntityOnScreenNotification>, nullptr, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(EntityPathableToPointNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<EntityPathableToPointNotification>, nullptr, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(ItemReceivedNotification, GameNotification, MemoryTag::Object, RTTICreate<ItemReceivedNotification>,
                  &GameEventNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(KilledNotification, GameNotification, MemoryTag::Object, RTTICreate<KilledNotification>,
                  &GameEventNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(OnBattleFinishedNotification, GameNotification, MemoryTag::Object,
                  RTTICreate<OnBattleFinishedNotification>,
                  &GameEventNotification::DeclareAttributes, &GameNotification::LuaMethods)

namespace
{
// (bucket entity): nothing when the entity has no bucket.
int ScriptNotifyOnAppleBobbed(lua_State* state)
{
    // The argument count has to match exactly. Returning 0 gives Lua no results, so a script that
    // assigns the call gets nil instead of a notification.
    if (lua_gettop(state) != 1)
        return 0;
    auto* bucket = WorldScriptArgs::ComponentArg<CoAppleBobbingBucket>(state, 1);
    if (bucket == nullptr)
        return 0;
    Lua::PushRTTIObject(state, new AppleBobbedNotification(bucket));
    return 1;
}

// (speaker, line code name): nothing without a speaker.
int ScriptNotifyOnSayLineDone(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* speaker = WorldScriptArgs::EntityArg(state, 1);
    if (speaker == nullptr)
        return 0;
    // The line name is turned into a LineCode here, because the constructor compares codes with
    // the voice's active line.
    Lua::PushRTTIObject(state, new SayLineDoneNotification(speaker, LineCode::FromName(Lua::GetString(state, 2))));
    return 1;
}

// (speaker, set name): nothing without a speaker.
int ScriptNotifyOnDialogSetDone(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* speaker = WorldScriptArgs::EntityArg(state, 1);
    if (speaker == nullptr)
        return 0;
    Lua::PushRTTIObject(state, new DialogSetDoneNotification(speaker, Name::Intern(Lua::GetString(state, 2))));
    return 1;
}
// (entity): fires when the entity is destroyed.
int ScriptNotifyOnKilled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = WorldScriptArgs::EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    Lua::PushRTTIObject(state, new KilledNotification(entity));
    return 1;
}

// (entity): fires when the entity's celebration ends.
int ScriptNotifyOnCelebrationDone(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = WorldScriptArgs::EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    Lua::PushRTTIObject(state, new CelebrationDoneNotification(entity));
    return 1;
}

// (accomplishment name): fires when it is marked.
int ScriptNotifyOnAccomplishment(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // No entity is asked for: the constructor passes a null subject, so the name is the only
    // filter.
    Lua::PushRTTIObject(state, new AccomplishmentNotification(Name::Intern(Lua::GetString(state, 1))));
    return 1;
}

// (receiver [, item alias]): fires when the receiver's inventory takes the item (any item
// without an alias).
int ScriptNotifyOnItemReceived(lua_State* state)
{
    if (lua_gettop(state) != 1 && lua_gettop(state) != 2)
        return 0;
    Entity* receiver = WorldScriptArgs::EntityArg(state, 1);
    if (receiver == nullptr)
        return 0;
    // Without an alias the name stays empty, which OnGameEvent takes as "any". With (receiver,
    // "x") only an item event named "x" about that receiver passes.
    const Name item = lua_gettop(state) == 2 ? Name::Intern(Lua::GetString(state, 2)) : Name();
    Lua::PushRTTIObject(state, new ItemReceivedNotification(receiver, item));
    return 1;
}

// (): fires when a battle ends; "Name" is "won" or "lost".
int ScriptNotifyOnBattleFinished(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    // Waits with a null subject and an empty name, so it hears both outcomes; the script tells
    // them apart by the "Name" attribute.
    Lua::PushRTTIObject(state, new OnBattleFinishedNotification());
    return 1;
}

// (entity): fires once the entity shows in the local player's camera's view.
int ScriptNotifyOnEntityOnScreen(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = WorldScriptArgs::EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    Lua::PushRTTIObject(state, new EntityOnScreenNotification(entity));
    return 1;
}

// (entity, x, y, z): fires once the entity can walk straight to the point.
int ScriptNotifyOnEntityPathableToPoint(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    Entity* entity = WorldScriptArgs::EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    // lua_tonumber gives 0 for a value that is not a number, so a bad coordinate becomes 0 and
    // does not stop the call.
    const vec3 point(float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)), float(lua_tonumber(state, 4)));
    Lua::PushRTTIObject(state, new EntityPathableToPointNotification(entity, point));
    return 1;
}
} // namespace

// Whether any entity will do is kept as a flag, apart from the handle. A handle whose entity has
// gone also resolves to null, and without the flag a wait for one entity would then turn into a
// wait for all.
GameEventNotification::GameEventNotification(GameEvent event, Entity* subject, const Name& what)
    : m_anySubject(subject == nullptr), m_what(what)
{
    EntityRef::FromObject(subject, m_subject);
    ListenForGameEvent(event);
}

// The attributes show the event that last passed the filters (m_entity, m_name), not what was
// waited for (m_subject, m_what). A battle wait has an empty m_what, yet its "Name" reads "won" or
// "lost".
void GameEventNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<EntityRef>("Entity", false,
                                               QUILL_MEMBER_POSITION(GameEventNotification, m_entity)));
    list.Add(new ReferenceAttribute<Name>("Name", false, QUILL_MEMBER_POSITION(GameEventNotification, m_name)));
}

void GameEventNotification::OnGameEvent(Entity* subject, const Name& what)
{
    // The null test on the subject matters once the awaited entity has gone: m_subject.Get() is
    // then null too, and an event without an entity would otherwise compare equal to it.
    if (!m_anySubject && (subject == nullptr || m_subject.Get() != subject))
        return;
    if (!m_what.IsEmpty() && m_what != what)
        return;
    // The results are stored before Fire, so that the attributes already describe this event when
    // the script's handler reads them.
    EntityRef::FromObject(subject, m_entity);
    m_name = what;
    Fire();
}

EntityOnScreenNotification::EntityOnScreenNotification(Entity* entity)
{
    EntityRef::FromObject(entity, m_entity);
}

void EntityOnScreenNotification::Update(float dt)
{
    GameNotification::Update(dt);
    Entity* entity = m_entity.Get();
    GameRules* rules = GameRules::GetCurrent();
    // Rules and camera are looked up at each update and not kept, so a change of either is picked
    // up; while one is absent the notification just goes on waiting.
    CoCamera* camera = rules != nullptr ? CameraManager::Get().GetCameraComponent(rules->GetLocalPlayer()) : nullptr;
    Sphere sphere;
    // The order of the tests counts: GetEntitySphere fills in the sphere that IsSphereVisible
    // reads, so it must have succeeded first.
    if (entity != nullptr && camera != nullptr && CameraManager::GetEntitySphere(entity, sphere) &&
        camera->IsSphereVisible(sphere))
        Fire();
}

EntityPathableToPointNotification::EntityPathableToPointNotification(Entity* entity, const vec3& point)
    : m_point(point)
{
    EntityRef::FromObject(entity, m_entity);
}

void EntityPathableToPointNotification::Update(float dt)
{
    GameNotification::Update(dt);
    const Entity* entity = m_entity.Get();
    // The cast only takes off the const added on the line above.
    CoTransform* transform = entity != nullptr ? const_cast<Entity*>(entity)->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    // The cost and the point reached are passed because the call takes them; only its yes or no is
    // used.
    s32 cost = 0;
    vec3 reached;
    if (Navigation::WalkStraight(m_point, transform->GetWorldPosition(), entity, cost, reached))
        Fire();
}

// Keeps a handle to the bucket's owner, not a pointer to the component. The destructor can then
// tell whether the bucket still exists before it touches the listener list.
AppleBobbedNotification::AppleBobbedNotification(CoAppleBobbingBucket* bucket)
{
    // Without a bucket m_bucket stays unset, so the destructor finds no owner and has nothing to
    // leave.
    if (bucket == nullptr)
        return;
    EntityRef::FromObject(bucket->GetOwner(), m_bucket);
    bucket->AddListener(this);
}

AppleBobbedNotification::~AppleBobbedNotification()
{
    if (Entity* owner = m_bucket.Get())
        if (auto* bucket = owner->GetComponent<CoAppleBobbingBucket>())
            bucket->RemoveListener(this);
}

void AppleBobbedNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new ReferenceAttribute<EntityRef>("Apple", false, QUILL_MEMBER_POSITION(AppleBobbedNotification, m_apple)));
    list.Add(new ReferenceAttribute<bool>("Bobbed", false, QUILL_MEMBER_POSITION(AppleBobbedNotification, m_bobbed)));
}

// Each apple overwrites the result of the one before, so a script has to read "Apple" and "Bobbed"
// while it handles the event.
void AppleBobbedNotification::OnAppleBobbed(Entity* apple, bool bobbed)
{
    EntityRef::FromObject(apple, m_apple);
    m_bobbed = bobbed;
    Fire();
}

// Joins only when the wanted line is the voice's active one at this moment. For a line that is
// already over or has yet to start, m_listening stays false and nothing here joins later;
// IsListening tells the two cases apart.
SayLineDoneNotification::SayLineDoneNotification(Entity* speaker, LineCode line) : m_line(line)
{
    EntityRef::FromObject(speaker, m_speaker);
    CoVoice* voice = CoVoice::Find(speaker);
    const VoiceLine* active = voice != nullptr ? voice->GetActiveLine() : nullptr;
    if (active == nullptr || active->line != line)
        return;
    voice->AddLineCompletedListener(line, this);
    m_listening = true;
}

// m_listening is true only between joining and completion. After completion the listener list has
// gone with the line, so there is nothing to leave.
SayLineDoneNotification::~SayLineDoneNotification()
{
    if (!m_listening)
        return;
    if (CoVoice* voice = CoVoice::Find(m_speaker.Get()))
        voice->RemoveLineCompletedListener(this);
}

// Both attributes show what the constructor was given; completion does not change them.
void SayLineDoneNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new ReferenceAttribute<EntityRef>("Speaker", false, QUILL_MEMBER_POSITION(SayLineDoneNotification, m_speaker)));
    list.Add(
        new ReferenceAttribute<LineCode>("LineCode", false, QUILL_MEMBER_POSITION(SayLineDoneNotification, m_line)));
}

void SayLineDoneNotification::OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker)
{
    (void)line;
    (void)cue;
    (void)speaker;
    // Cleared before Fire, so the destructor already skips the removal if the notification is
    // destroyed while its event is handled.
    m_listening = false; // the line is gone, and its listeners with it
    Fire();
}

// FindState reads both m_speaker and m_set, so the two must be set before it is called.
DialogSetDoneNotification::DialogSetDoneNotification(Entity* speaker, const Name& set) : m_set(set)
{
    EntityRef::FromObject(speaker, m_speaker);
    if (DialogSetState* state = FindState())
    {
        state->AddCompletedListener(this);
        m_listening = true;
    }
}

DialogSetDoneNotification::~DialogSetDoneNotification()
{
    if (!m_listening)
        return;
    if (DialogSetState* state = FindState())
        state->RemoveCompletedListener(this);
}

// Looks the state up afresh for the constructor and the destructor instead of keeping a pointer
// that could dangle. Gives null when the speaker has no voice or the table holds no such set.
DialogSetState* DialogSetDoneNotification::FindState()
{
    CoVoice* voice = CoVoice::Find(m_speaker.Get());
    return voice != nullptr ? voice->GetSetTable().Find(m_set) : nullptr;
}

void DialogSetDoneNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<EntityRef>("Speaker", false,
                                               QUILL_MEMBER_POSITION(DialogSetDoneNotification, m_speaker)));
    list.Add(new ReferenceAttribute<Name>("DialogSet", false, QUILL_MEMBER_POSITION(DialogSetDoneNotification, m_set)));
}

// Unlike a finished voice line, a completed set leaves m_listening true: the state still holds
// this listener, so a later completion fires again and the destructor still has to leave.
void DialogSetDoneNotification::OnDialogSetCompleted(const Name& set)
{
    (void)set;
    Fire();
}

// Fires nothing. A set released before it completes therefore ends the wait silently.
void DialogSetDoneNotification::OnDialogSetReleased(const Name& set)
{
    (void)set;
    m_listening = false; // the state is going: nothing to take this out of
}

void GameNotifications::Register()
{
    // The flag lasts for the whole run; without it a second call would append the same functions
    // to the "game" library again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    (void)AppleBobbedNotification::StaticType();
    (void)SayLineDoneNotification::StaticType();
    (void)DialogSetDoneNotification::StaticType();
    static const ScriptFunctionEntry kEntries[] = {
        {"NotifyOnAppleBobbed", &ScriptNotifyOnAppleBobbed},
        {"NotifyOnSayLineDone", &ScriptNotifyOnSayLineDone},
        {"NotifyOnDialogSetDone", &ScriptNotifyOnDialogSetDone},
        {"NotifyOnKilled", &ScriptNotifyOnKilled},
        {"NotifyOnCelebrationDone", &ScriptNotifyOnCelebrationDone},
        {"NotifyOnAccomplishment", &ScriptNotifyOnAccomplishment},
        {"NotifyOnItemReceived", &ScriptNotifyOnItemReceived},
        {"NotifyOnBattleFinished", &ScriptNotifyOnBattleFinished},
        {"NotifyOnEntityOnScreen", &ScriptNotifyOnEntityOnScreen},
        {"NotifyOnEntityPathableToPoint", &ScriptNotifyOnEntityPathableToPoint},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
