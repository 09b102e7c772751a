#pragma once

#include "audio/CoVoice.h"
#include "audio/VoiceDialogSetTable.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "game/world/CoAppleBobbing.h"
#include "sim/GameNotification.h"

// The game's kinds of notification. Each fires its script event ("OnEvent") through
// GameNotification::Fire; those with a source below listen to it from their creation until they
// are destroyed or their source goes.

// Fires for each apple of its bucket that is bobbed for; "Apple" and "Bobbed" hold the apple and
// whether it was caught.
class AppleBobbedNotification final : public GameNotification, public AppleBobbedListener
{
    QUILL_RTTI(AppleBobbedNotification)
public:
    AppleBobbedNotification() = default;
    // Joins the bucket's listeners (none without a bucket).
    explicit AppleBobbedNotification(CoAppleBobbingBucket* bucket);
    // Leaves the bucket's listeners when the bucket still exists.
    ~AppleBobbedNotification() override;

    void OnAppleBobbed(Entity* apple, bool bobbed) override;

    // The apple's handle: a caught apple is gone by the time the script reads it.
    const EntityRef& GetApple() const { return m_apple; }
    bool WasBobbed() const { return m_bobbed; }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_bucket;
    EntityRef m_apple;
    bool m_bobbed = false;
};

// Fires when the speaker's voice line of its line code ends; it listens to the line that is
// active when it is made.
class SayLineDoneNotification final : public GameNotification, public VoiceLineCompletedListener
{
    QUILL_RTTI(SayLineDoneNotification)
public:
    SayLineDoneNotification() = default;
    SayLineDoneNotification(Entity* speaker, LineCode line);
    ~SayLineDoneNotification() override;

    void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) override;

    bool IsListening() const { return m_listening; }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_speaker;
    LineCode m_line = LineCode(-1);
    bool m_listening = false;
};

// Fires when the speaker's dialogue set of its name completes; it listens to the set's state the
// voice holds when it is made.
class DialogSetDoneNotification final : public GameNotification, public DialogSetCompletedListener
{
    QUILL_RTTI(DialogSetDoneNotification)
public:
    DialogSetDoneNotification() = default;
    DialogSetDoneNotification(Entity* speaker, const Name& set);
    ~DialogSetDoneNotification() override;

    void OnDialogSetCompleted(const Name& set) override;
    void OnDialogSetReleased(const Name& set) override;

    bool IsListening() const { return m_listening; }

    static void DeclareAttributes(AttributeArray& list);

private:
    DialogSetState* FindState();

    EntityRef m_speaker;
    Name m_set;
    bool m_listening = false;
};

// Kinds that hear a game event (GameNotification::RaiseGameEvent) and fire for the one they wait
// for: "Entity" holds the event's entity and "Name" its name.
class GameEventNotification : public GameNotification
{
public:
    GameEventNotification() = default;
    // Waits for the event about the entity (any entity when null) and of the name (any name when
    // empty).
    GameEventNotification(GameEvent event, Entity* subject, const Name& what);

    static void DeclareAttributes(AttributeArray& list);

protected:
    void OnGameEvent(Entity* subject, const Name& what) override;

private:
    EntityRef m_subject;
    bool m_anySubject = true;
    Name m_what;
    EntityRef m_entity;
    Name m_name;
};

class AccomplishmentNotification final : public GameEventNotification
{
    QUILL_RTTI(AccomplishmentNotification)
public:
    AccomplishmentNotification() = default;
    explicit AccomplishmentNotification(const Name& accomplishment)
        : GameEventNotification(GameEvent::Accomplishment, nullptr, accomplishment)
    {
    }
};

class CelebrationDoneNotification final : public GameEventNotification
{
    QUILL_RTTI(CelebrationDoneNotification)
public:
    CelebrationDoneNotification() = default;
    explicit CelebrationDoneNotification(Entity* celebrating)
        : GameEventNotification(GameEvent::CelebrationDone, celebrating, Name())
    {
    }
};

class CostumePowerUsedNotification final : public GameNotification
{
    QUILL_RTTI(CostumePowerUsedNotification)
};

// Fires on the first update that finds the entity inside the local player's camera's view.
class EntityOnScreenNotification final : public GameNotification
{
    QUILL_RTTI(EntityOnScreenNotification)
public:
    EntityOnScreenNotification() = default;
    explicit EntityOnScreenNotification(Entity* entity);
    void Update(float dt) override;

private:
    EntityRef m_entity;
};

// Fires on the first update at which the entity can walk straight to the point.
class EntityPathableToPointNotification final : public GameNotification
{
    QUILL_RTTI(EntityPathableToPointNotification)
public:
    EntityPathableToPointNotification() = default;
    EntityPathableToPointNotification(Entity* entity, const vec3& point);
    void Update(float dt) override;

private:
    EntityRef m_entity;
    vec3 m_point;
};

class ItemReceivedNotification final : public GameEventNotification
{
    QUILL_RTTI(ItemReceivedNotification)
public:
    ItemReceivedNotification() = default;
    ItemReceivedNotification(Entity* receiver, const Name& item)
        : GameEventNotification(GameEvent::ItemReceived, receiver, item)
    {
    }
};

class KilledNotification final : public GameEventNotification
{
    QUILL_RTTI(KilledNotification)
public:
    KilledNotification() = default;
    explicit KilledNotification(Entity* entity) : GameEventNotification(GameEvent::Killed, entity, Name()) {}
};

class OnBattleFinishedNotification final : public GameEventNotification
{
    QUILL_RTTI(OnBattleFinishedNotification)
public:
    OnBattleFinishedNotification() : GameEventNotification(GameEvent::BattleFinished, nullptr, Name()) {}
};

namespace GameNotifications
{
// The type records and the "game" functions NotifyOnAppleBobbed (bucket entity),
// NotifyOnSayLineDone (speaker, line code name), NotifyOnDialogSetDone (speaker, set name),
// NotifyOnKilled (entity), NotifyOnCelebrationDone (entity), NotifyOnAccomplishment (name),
// NotifyOnItemReceived (entity [, item alias]), NotifyOnBattleFinished (),
// NotifyOnEntityOnScreen (entity) and NotifyOnEntityPathableToPoint (entity, x, y, z); again
// does nothing.
void Register();
} // namespace GameNotifications
