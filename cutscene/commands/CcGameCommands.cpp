/*
 * Carries out three commands that act on the game around the cutscene: stopping voices, hiding the
 * HUD and showing a tutorial card. They share no state with one another and work through the
 * cutscene's world, services and manager. Only the HUD command has something to take back, which
 * its destructor does.
 */
#include "cutscene/commands/CcGameCommands.h"

#include "audio/CoVoice.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CommandMeta.h"
#include "sim/SimWorld.h"

void CcStopAllVoices::Start()
{
    SimWorld* world = CutsceneHelpers::GetCutsceneWorld(CutsceneHelpers::GetCurrentCutscene());
    if (!world)
        return;
    // The voices are gathered first and stopped afterwards, so StopSpeaking does not run while the
    // world is being searched.
    Array<Component*> voices(MemoryTag::Cutscene);
    world->GetComponentsOfClass(CoVoiceBase::StaticType(), voices);
    // The cast below holds because the search asked for components of class CoVoiceBase.
    for (Component* voice : voices)
        static_cast<CoVoiceBase*>(voice)->StopSpeaking(true);
}

void CcStopAllVoices::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Stop All Voices", "Stop all currently playing voices", "Global");
}

CcToggleHUD::~CcToggleHUD()
{
    // Only a request that was made and accepted is withdrawn; otherwise this could cancel a hide
    // that this command never placed.
    if (IsStarted() && m_applied)
        (void)CutsceneServices::Get().DisableAllHudElements(false);
}

// The result is kept because the destructor needs to know whether the request took effect.
void CcToggleHUD::Start() { m_applied = CutsceneServices::Get().DisableAllHudElements(true); }

void CcToggleHUD::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Toggle HUD", "Turns on or off the HUD not including subtitles setting", "Global");
    DeclareCommandAttribute<bool>(list, "ShowHUD", QUILL_MEMBER_POSITION(CcToggleHUD, ShowHUD),
                                  "Whether or not to hide or show the HUD elements", "Boolean:bool");
    DeclareCommandAttribute<bool>(list, "RestoreOnCleanUp", QUILL_MEMBER_POSITION(CcToggleHUD, RestoreOnCleanUp),
                                  "Whether or not to restore the HUD to its previous settings", "Boolean:bool");
}

void CcShowTutorialCard::Start()
{
    // While skipping, no card is shown and the skip delay is left alone; just the name is stored.
    // There is a single slot, so a second skipped card replaces a first one still waiting there.
    if (IsSkipped())
    {
        if (CutsceneHelpers* helpers = CutsceneHelpers::Get())
            helpers->pendingTutorialCard = CardName;
        return;
    }
    CutsceneServices& services = CutsceneServices::Get();
    services.ShowTutorialCard(CardName.Text());
    if (CutsceneManager* manager = CutsceneManager::Get())
    {
        manager->RaiseSkipDelay(kSkipDelayUpdates);
        // Asked after the show call, so the manager is told of an overlay only when a card is
        // really up.
        if (services.IsTutorialCardShowing())
            manager->SetOverlayShowing(true);
    }
}

void CcShowTutorialCard::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Show Tutorial Card", "Pause the game (and cutscene) while displaying a tutorial card", "Global");
    DeclareCommandAttribute<Name>(list, "CardName", QUILL_MEMBER_POSITION(CcShowTutorialCard, CardName),
                                  "Name of the tutorial card to play", "String:Name");
}

QUILL_RTTI_DEFINE(CcStopAllVoices, CutsceneCommand, MemoryTag::Object, RTTICreate<CcStopAllVoices>,
                  &CcStopAllVoices::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcToggleHUD, CutsceneCommand, MemoryTag::Object, RTTICreate<CcToggleHUD>,
                  &CcToggleHUD::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcShowTutorialCard, CutsceneCommand, MemoryTag::Object, RTTICreate<CcShowTutorialCard>,
                  &CcShowTutorialCard::DeclareAttributes, nullptr)
