#pragma once

#include "audio/CoVoice.h"
#include "audio/VoiceDialogSetTable.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/Name.h"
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

// Kinds that scripts make and name; their events are raised by the game systems they watch.
class AccomplishmentNotification final : public GameNotification
{
    QUILL_RTTI(AccomplishmentNotification)
};

class CelebrationDoneNotification final : public GameNotification
{
    QUILL_RTTI(CelebrationDoneNotification)
};

class CostumePowerUsedNotification final : public GameNotification
{
    QUILL_RTTI(CostumePowerUsedNotification)
};

class EntityOnScreenNotification final : public GameNotification
{
    QUILL_RTTI(EntityOnScreenNotification)
};

class EntityPathableToPointNotification final : public GameNotification
{
    QUILL_RTTI(EntityPathableToPointNotification)
};

class ItemReceivedNotification final : public GameNotification
{
    QUILL_RTTI(ItemReceivedNotification)
};

class KilledNotification final : public GameNotification
{
    QUILL_RTTI(KilledNotification)
};

class OnBattleFinishedNotification final : public GameNotification
{
    QUILL_RTTI(OnBattleFinishedNotification)
};

namespace GameNotifications
{
// The type records and the "game" functions NotifyOnAppleBobbed (bucket entity),
// NotifyOnSayLineDone (speaker, line code name) and NotifyOnDialogSetDone (speaker, set name);
// again does nothing.
void Register();
} // namespace GameNotifications
