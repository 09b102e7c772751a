/*
 * Declares a test scene for voices, with a game whose answers and records are plain public fields.
 * A test sets fields such as cutscene or running to steer the voice, and reads others such as
 * bubbles or started to see what it asked for. VoiceScope holds that game together with the world,
 * the entities and the voices: AddLines, MakeSpeaker and AddVoice fill the scene, Run advances it,
 * and Playing reports the live sounds.
 */
#pragma once

#include "audio/CoVoice.h"
#include "audio/VoiceGame.h"
#include "sim/SimWorld.h"
#include "tests/audio/AudioFixture.h"
#include "tests/ui/UiFixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

// Voices over the three test layers: line records from a string table, the sound kit with the
// voice project "V", and one simulation world; the game stands in through a recording
// implementation of the voice's game interface.
namespace VoiceFixture
{
// One call to SetTalkBubble. A call that clears the bubble has the text <clear>, and a null
// speaker is stored as an empty string; the anchor and the pair are not kept.
struct Bubble
{
    std::string text;
    std::string speaker;
    Entity* entity = nullptr;
    bool button = false;
    s32 placement = 0;
    vec2 offset;
};

// The defaults describe an idle game with no player, no cutscene, no battle and no mission, so a
// test sets just the fields it is about.
class Game final : public IVoiceGame
{
public:
    Entity* GetLocalPlayer() override { return localPlayer; }
    Entity* GetFirstPlayer() override { return localPlayer; }
    // Stays 1 even while localPlayer is null.
    u32 GetActivePlayerCount() override { return 1; }
    bool IsCutscenePlaying() override { return cutscene; }
    bool IsInBattle() override { return battle; }
    bool IsPlayerMirrow() override { return mirrow; }
    bool HasTalkBubbleDisplay() override { return true; }
    void SetTalkBubble(const char* text, const char* speaker, Entity* entity, bool button, s32 placement,
                       const Name& anchor, const s32* pair, const vec2& offset) override;
    Entity* GetTalkBubbleEntity() override { return bubbleEntity; }
    // Accomplishments are kept by their text, so a test can fill or check the set with plain
    // strings. A name passed in must have a text.
    bool HasQuestAccomplishment(const Name& name) override { return accomplishments.count(name.Text()) != 0; }
    void AddQuestAccomplishment(const Name& name) override { accomplishments.insert(name.Text()); }
    void RemoveQuestAccomplishment(const Name& name) override { accomplishments.erase(name.Text()); }
    Entity* FindEntityOfPrototype(const Name& prototype) override;
    bool IsPailBashInteraction(Entity*) override { return pailBash; }
    bool IsWizardPowerActive() override { return wizard; }
    // Keeps the last value alone, whichever entity it was meant for.
    void SetWaypointWalkingStopped(Entity*, bool stopped) override { walkingStopped = stopped; }
    RsRef<AnimResource> GetTalkAnimation(Entity* entity, TalkAnimation animation) override;
    bool RunControllerAction(Entity* interactor, Action* action) override;
    bool IsControllerDoneWith(Entity* interactor, Entity* character) override;
    Entity* FindFirstPlayerController() override { return inputPlayer; }
    bool AddPlayerInputListener(Entity* player, PlayerInputListener* listener) override
    {
        // The null check is needed because inputPlayer is null by default, and a null player would
        // otherwise match it.
        if (player == nullptr || player != inputPlayer)
            return false;
        // A listener that is already registered is accepted but not stored twice, so the list
        // shows who listens and not how often they asked.
        if (std::find(inputListeners.begin(), inputListeners.end(), listener) == inputListeners.end())
            inputListeners.push_back(listener);
        return true;
    }
    void RemovePlayerInputListener(Entity*, PlayerInputListener* listener) override
    {
        // Removing a listener that is not in the list changes nothing.
        inputListeners.erase(std::remove(inputListeners.begin(), inputListeners.end(), listener),
                             inputListeners.end());
    }
    bool IsMissionRunning(const Name& path) override { return running.count(path.Text()) != 0; }
    bool HasCompletedMission(const Name& mission) override { return completed.count(mission.Text()) != 0; }
    void StartMission(const Name& path, const char*, const char*, Entity*) override
    {
        // Only the path is recorded. The mission does not count as running until the test adds it
        // to running itself.
        started.push_back(path.Text());
    }
    bool WatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher) override
    {
        if (volume != triggerVolume)
            return false;
        // Unlike the input listeners, a watcher added twice is stored twice; UnwatchTriggerVolume
        // then removes both entries.
        watchers.push_back(watcher);
        return true;
    }
    void UnwatchTriggerVolume(Entity*, IVolumeWatcher* watcher) override
    {
        watchers.erase(std::remove(watchers.begin(), watchers.end(), watcher), watchers.end());
    }
    bool WearsOneOfCostumes(Entity*, const Array<Name>& aliases) override
    {
        // One matching alias is enough, and an empty list matches nothing.
        for (const Name& alias : aliases)
            if (costume == alias.Text())
                return true;
        return false;
    }

    Entity* localPlayer = nullptr;
    bool cutscene = false, battle = false, mirrow = false, pailBash = false, walkingStopped = false, wizard = false;
    std::vector<Bubble> bubbles;
    // The entity of the latest bubble, or null once a call with a null text has cleared it.
    Entity* bubbleEntity = nullptr;
    std::set<std::string> accomplishments;
    // Filled by MakeSpeaker; its order decides which of two equal prototypes is found.
    std::vector<Entity*> speakers;
    std::set<std::string> running, completed;
    std::vector<std::string> started;
    std::string costume;
    // The one volume that WatchTriggerVolume accepts; it turns down the others.
    Entity* triggerVolume = nullptr;
    std::vector<IVolumeWatcher*> watchers;
    // The talk animations by kind (rows of made-up resources), the actions the interactor's
    // controller was given, and whether that controller is busy.
    std::map<TalkAnimation, u32> talkAnimations;
    // Owned here from the moment they are handed over, and deleted in TearDown.
    std::vector<Action*> controllerActions;
    bool controllerBusy = false;
    // The character the controller counts as done with, as long as controllerBusy is false and
    // there is an interactor.
    Entity* controllerTarget = nullptr;
    // The entity whose player controller lines wait on, and the listeners registered with it.
    Entity* inputPlayer = nullptr;
    // Not owned; a listener stays here until it is removed.
    std::vector<PlayerInputListener*> inputListeners;
};

// A line of the string table: its name, text, speaker and voice cue.
struct LineRecord
{
    // The cue is looked up among the project's sounds to find how long the line lasts, and the
    // name is what L takes.
    std::string name, text, character, cue;
};

class VoiceScope : public UiFixture
{
public:
    void SetUp() override;
    void TearDown() override;

    // Installs the line records as the current language.
    void AddLines(const std::vector<LineRecord>& lines);
    // The entity belongs to the fixture, which destroys it in TearDown.
    Entity* MakeSpeaker(const char* prototype = "Villager");
    CoVoice* AddVoice(Entity* entity, bool playAudio = true);
    // Audio frames and voice ticks of dt.
    void Run(float dt, int frames);
    std::vector<std::string> Playing() const;
    // Takes the short name without its path, and counts a sound that plays twice as two.
    long CountPlaying(const char* name) const
    {
        const std::vector<std::string> playing = Playing();
        return std::count(playing.begin(), playing.end(), name);
    }
    // Call this after AddLines, which selects the language that the names come from.
    static LineCode L(const char* name) { return LineCode::FromName(name); }

    Game game;
    SimWorld* world = nullptr;
    std::vector<Entity*> entities;
    std::vector<CoVoice*> voices;

private:
    // The audio scope is a test fixture of its own, so it needs a TestBody before it can be held
    // as a member. The test framework never runs it: VoiceScope calls its StartAudio, Run and
    // TearDown by hand.
    struct Audio final : AudioFixture::Scope
    {
        void TestBody() override {}
    } m_audio;
};
} // namespace VoiceFixture
