#pragma once

#include "audio/CoTalking.h"
#include "audio/VoiceGame.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "reflection/CoreAttributeValues.h"

// One entry of a contact's progress sets: the set spoken while the accomplishment is held.
// Text: <"accomplishment", "set">.
struct QuestProgressSet
{
    Name accomplishment;
    Name set;
    bool operator==(const QuestProgressSet& other) const
    {
        return accomplishment == other.accomplishment && set == other.set;
    }
};

template <>
struct AttributeValue<QuestProgressSet>
{
    static constexpr u32 kFlags = kAttrCountedHandle;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const QuestProgressSet& value);
    static void Read(InputDataStream& stream, QuestProgressSet& value);
    static bool Equal(const QuestProgressSet& a, const QuestProgressSet& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        QuestProgressSet value;
        Read(stream, value);
        AttributeValueDetail::AppendHolder(words, value);
        return true;
    }
    static void Apply(CompiledCursor& cursor, QuestProgressSet& target, const uptr* words, const u8*)
    {
        target = AttributeValueDetail::HolderValue<QuestProgressSet>(words[0]);
        cursor.words += 1;
    }
};

// A character who hands out a quest: interacting speaks its introduction, refusal or progress
// sets of the talking base's resource, and the spoken introduction starts the quest (a mission
// named "<QuestCode>/<QuestCode>").
class CoQuestContact final : public CoTalkingBase, public IVolumeWatcher
{
    QUILL_RTTI(CoQuestContact)
public:
    class BaseState : public CoTalkingBase::BaseState
    {
        QUILL_RTTI(BaseState)
    };
    class SayStuff final : public CoTalkingBase::SayStuffBase
    {
        QUILL_RTTI(SayStuff)
    public:
        void Think(float dt) override;
    };

    ~CoQuestContact() override;

    void OnAttached() override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionBegun() override;
    // From the trigger volume: the entities that entered. The first player walking in starts the
    // interaction unless the quest runs or the player cannot interact now.
    void OnTriggerVolumeChanged(const Array<Entity*>& entered);
    void OnVolumeChanged(const Array<Entity*>& entered, bool someoneLeft, bool nowEmpty) override;
    // Also watches the trigger volume once its entity exists.
    void Tick(float dt) override;

    bool ArePrerequisitesMet(Entity* interactor);
    void StartQuest();
    void GotoSayStuff();
    const Name& GetQuestMissionName() const { return m_questMissionName; }

    static void DeclareAttributes(AttributeArray& list);

    Name NoPrereqsSetName;
    Name QuestIntroSetName;
    Name PostStartSetName;
    Name QuestCode;
    LineCode QuestTitleLineCode = LineCode(-1);
    LineCode QuestDescriptionLineCode = LineCode(-1);
    u32 QuestChapter = 0;
    bool bRepeatable = false;
    Array<Name> AccomplishmentPrerequisites;
    Array<Name> QuestCodePrerequisites;
    Array<Name> EquippedCostumeAliasPrerequisites;
    EntityRef Trigger;
    Array<QuestProgressSet> PostStartSetList; // the first whose accomplishment is held speaks

private:
    bool QuestRuns() const;

    Name m_questMissionName;
    bool m_listening = false;
};
