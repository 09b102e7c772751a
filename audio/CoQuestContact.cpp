/*
 * Runs a character's quest conversation: it picks the set to speak from the quest's state and
 * starts the quest after its introduction. An interaction reaches OnInteractionBegun, which stores
 * its choice in m_setToSpeak and switches to SayStuff; that state's Think reads the choice back,
 * may call StartQuest, then goes idle and ends the interaction. Walking into a trigger volume can
 * open the same path once Tick has registered this component as a watcher. OnAttached has to come
 * first, because it builds the mission name that QuestRuns and StartQuest use.
 */
#include "audio/CoQuestContact.h"

#include "audio/VoiceGame.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/TypedAttribute.h"
#include "audio/ReflectedMember.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <cstdio>

// BaseState passes null where the other two pass RTTICreate, so reflection is given no way to
// create one.
QUILL_RTTI_DEFINE(CoQuestContact, CoTalkingBase, MemoryTag::Object, RTTICreate<CoQuestContact>,
                  &CoQuestContact::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoQuestContact::BaseState, CoTalkingBase::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoQuestContact::SayStuff, CoTalkingBase::SayStuffBase, MemoryTag::Entity,
                  RTTICreate<CoQuestContact::SayStuff>, nullptr, nullptr)

namespace
{
} // namespace

// The order, accomplishment and then set, is the format: Read takes the names back in the same
// order, and a swap on one side would exchange their meaning.
void AttributeValue<QuestProgressSet>::Write(OutputDataStream& stream, const QuestProgressSet& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    stream.WriteName(value.accomplishment);
    stream.WriteName(value.set);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<QuestProgressSet>::Read(InputDataStream& stream, QuestProgressSet& value)
{
    stream.BeginVector();
    stream.ReadName(value.accomplishment);
    stream.ReadName(value.set);
    stream.EndVector();
}

#define QUEST_AT(member) QUILL_MEMBER_POSITION(CoQuestContact, member)
// The text names are separate from the member names, so renaming a member alone leaves existing
// data readable. PostStartSetList relies on AttributeValue<QuestProgressSet> for its elements.
void CoQuestContact::DeclareAttributes(AttributeArray& list)
{
    using SetList = Array<QuestProgressSet>;
    AddReflectedMember<Name>(list, "NoPrereqsSetName", QUEST_AT(NoPrereqsSetName),
                 "The set to speak when the prereqs haven't been completed");
    AddReflectedMember<Name>(list, "QuestIntroSetName", QUEST_AT(QuestIntroSetName), "The set for introducing the quest");
    AddReflectedMember<Name>(list, "PostStartSetName", QUEST_AT(PostStartSetName),
                 "The set to speak after the quest has started when activated again");
    AddReflectedMember<Name>(list, "QuestCode", QUEST_AT(QuestCode), nullptr);
    AddReflectedMember<LineCode>(list, "QuestTitleLineCode", QUEST_AT(QuestTitleLineCode),
                     "The Quest Title, which will appear in the journal");
    AddReflectedMember<LineCode>(list, "QuestDescriptionLineCode", QUEST_AT(QuestDescriptionLineCode),
                     "The Quest Description, which will appear in the journal");
    AddReflectedMember<u32>(list, "QuestChapter", QUEST_AT(QuestChapter), "The Quest Chapter, which will be used for who knows what.");
    AddReflectedMember<bool>(list, "bRepeatable", QUEST_AT(bRepeatable), "Can this quest be repeated?");
    AddReflectedMember<Array<Name>>(list, "AccomplishmentPrerequisites", QUEST_AT(AccomplishmentPrerequisites),
                        "Accomplishments that must be completed before this quest becomes available");
    AddReflectedMember<Array<Name>>(list, "QuestCodePrerequisites", QUEST_AT(QuestCodePrerequisites),
                        "Levels/Quests that must be completed before this quest becomes available");
    AddReflectedMember<Array<Name>>(list, "EquippedCostumeAliasPrerequisites", QUEST_AT(EquippedCostumeAliasPrerequisites),
                        "Costume That must be equipped before this quest becomes available");
    AddReflectedMember<EntityRef>(list, "Trigger", QUEST_AT(Trigger), "Trigger for a forced interaction.");
    AddReflectedMember<SetList>(list, "PostStartSetList", QUEST_AT(PostStartSetList),
                    "The set to quest accomplishment list to speak after the quest has started when activated again");
}
#undef QUEST_AT

CoQuestContact::~CoQuestContact()
{
    // Done here while the object is still a whole CoQuestContact; from a base destructor, this
    // class's overrides would no longer be reached.
    if (GetInteractor() != nullptr)
        EndInteraction();
    // Withdraws the pointer handed over in Tick, and only if the registration succeeded and the
    // trigger entity still exists.
    if (Entity* volume = m_listening ? Trigger.Get() : nullptr)
        VoiceGame::Get().UnwatchTriggerVolume(volume, this);
}

void CoQuestContact::Tick(float dt)
{
    CoTalkingBase::Tick(dt);
    // Until registration succeeds the reference is resolved again on each tick, since the trigger
    // entity may appear later than the contact.
    if (m_listening)
        return;
    if (Entity* volume = Trigger.Get())
    {
        // A trigger without a volume is dropped and not tried again.
        m_listening = VoiceGame::Get().WatchTriggerVolume(volume, this);
        if (!m_listening)
            Trigger.Release();
    }
}

void CoQuestContact::OnVolumeChanged(const Array<Entity*>& entered, bool someoneLeft, bool nowEmpty)
{
    (void)someoneLeft, (void)nowEmpty;
    OnTriggerVolumeChanged(entered);
}

void CoQuestContact::OnAttached()
{
    CoTalkingBase::OnAttached();
    EnsureState<SayStuff>();
    char path[256];
    const char* code = QuestCode.IsEmpty() ? "" : QuestCode.Text();
    // A code of "abc" gives "abc/abc". snprintf cuts the text at 255 characters and still
    // terminates it. The name is built only here, so a later change of QuestCode does not reach
    // m_questMissionName.
    std::snprintf(path, sizeof(path), "%s/%s", code, code);
    m_questMissionName = Name::Intern(path);
}

// Asks by the doubled mission name, whereas the completion checks of this class pass the plain
// QuestCode.
bool CoQuestContact::QuestRuns() const { return VoiceGame::Get().IsMissionRunning(m_questMissionName); }

bool CoQuestContact::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    return !QuestCode.IsEmpty() && CoTalkingBase::CanInteract(candidate, distanceSquared, forBash);
}

// Quests and accomplishments are all required, but one costume of the list is enough, and an empty
// list demands nothing. With two quests, no accomplishments and three costumes, both quests must
// be completed and the interactor must wear one of the three.
bool CoQuestContact::ArePrerequisitesMet(Entity* interactor)
{
    IVoiceGame& game = VoiceGame::Get();
    for (const Name& quest : QuestCodePrerequisites)
        if (!game.HasCompletedMission(quest))
            return false;
    for (const Name& accomplishment : AccomplishmentPrerequisites)
        if (!game.HasQuestAccomplishment(accomplishment))
            return false;
    return EquippedCostumeAliasPrerequisites.Count() == 0 ||
           game.WearsOneOfCostumes(interactor, EquippedCostumeAliasPrerequisites);
}

// Checks neither prerequisites nor a running mission; both callers test QuestRuns first.
void CoQuestContact::StartQuest()
{
    VoiceGame::Get().StartMission(m_questMissionName, LineCode::GetName(QuestTitleLineCode),
                                  LineCode::GetName(QuestDescriptionLineCode), GetOwner());
}

void CoQuestContact::GotoSayStuff() { SwitchTo(SayStuff::StaticType()); }

void CoQuestContact::OnInteractionBegun()
{
    if (HandleInteract())
        return;
    IVoiceGame& game = VoiceGame::Get();
    // A costume set that is already chosen bypasses the quest logic below and leaves m_setToSpeak
    // as it stands.
    if (m_chosenCostumeSet.IsEmpty())
    {
        // Neither running nor completed means the quest is still on offer. A completed quest takes
        // the other branch, even a repeatable one.
        if (!QuestRuns() && !game.HasCompletedMission(QuestCode))
        {
            if (ArePrerequisitesMet(GetInteractor()))
            {
                if (QuestIntroSetName.IsEmpty())
                {
                    // With no introduction to speak, SayStuff is never entered, so the quest has
                    // to start here instead of in Think.
                    StartQuest();
                    EndInteraction();
                    return;
                }
                m_setToSpeak = QuestIntroSetName;
            }
            else
            {
                if (NoPrereqsSetName.IsEmpty())
                {
                    EndInteraction();
                    return;
                }
                m_setToSpeak = NoPrereqsSetName;
            }
        }
        else
        {
            // List order is priority: if the accomplishments of the first and second entries are
            // both held, the first entry's set is spoken. The pointer refers to the element inside
            // PostStartSetList, which is not modified before the name is copied below.
            const Name* chosen = nullptr;
            for (const QuestProgressSet& entry : PostStartSetList)
                if (game.HasQuestAccomplishment(entry.accomplishment))
                {
                    chosen = &entry.set;
                    break;
                }
            if (chosen == nullptr && PostStartSetName.IsEmpty())
            {
                EndInteraction();
                return;
            }
            m_setToSpeak = chosen != nullptr ? *chosen : PostStartSetName;
        }
    }
    GotoSayStuff();
}

void CoQuestContact::SayStuff::Think(float dt)
{
    (void)dt;
    auto* contact = GetOwner<CoQuestContact>();
    // The introduction is recognised by its set name alone. A running quest is not started a
    // second time, and a completed one starts again only when bRepeatable is set.
    if (contact->m_setToSpeak == contact->QuestIntroSetName && !contact->QuestRuns())
    {
        const bool complete = VoiceGame::Get().HasCompletedMission(contact->QuestCode);
        if (!complete || contact->bRepeatable)
            contact->StartQuest();
    }
    contact->GotoIdle();
    contact->EndInteraction();
}

void CoQuestContact::OnTriggerVolumeChanged(const Array<Entity*>& entered)
{
    if (QuestRuns())
        return;
    Entity* player = VoiceGame::Get().GetFirstPlayer();
    // Find gives a negative index when the player is not among the entrants. The squared distance
    // is passed as zero, so presence in the volume replaces the real distance, while other
    // conditions such as a non-empty QuestCode still apply.
    if (player == nullptr || entered.Find(player) < 0 || !CanInteract(player, 0.0f, false))
        return;
    SetInteractor(player);
}
