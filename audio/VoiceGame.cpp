#include "audio/VoiceGame.h"

#include "sim/Action.h"

namespace
{
class NoGame final : public IVoiceGame
{
public:
    Entity* GetLocalPlayer() override { return nullptr; }
    Entity* GetFirstPlayer() override { return nullptr; }
    u32 GetActivePlayerCount() override { return 0; }
    bool IsCutscenePlaying() override { return false; }
    bool IsInBattle() override { return false; }
    bool IsPlayerMirrow() override { return false; }
    bool HasTalkBubbleDisplay() override { return false; }
    void SetTalkBubble(const char*, const char*, Entity*, bool, s32, const Name&, const s32*, const vec2&) override {}
    Entity* GetTalkBubbleEntity() override { return nullptr; }
    bool HasQuestAccomplishment(const Name&) override { return false; }
    void AddQuestAccomplishment(const Name&) override {}
    void RemoveQuestAccomplishment(const Name&) override {}
    Entity* FindEntityOfPrototype(const Name&) override { return nullptr; }
    bool IsPailBashInteraction(Entity*) override { return false; }
    bool IsWizardPowerActive() override { return false; }
    void SetWaypointWalkingStopped(Entity*, bool) override {}
    RsRef<AnimResource> GetTalkAnimation(Entity*, TalkAnimation) override { return RsRef<AnimResource>(); }
    // The action is taken over even when it cannot run, so the caller must not use or delete it
    // after the call.
    bool RunControllerAction(Entity*, Action* action) override
    {
        delete action;
        return false;
    }
    bool IsControllerDoneWith(Entity*, Entity*) override { return false; }
    Entity* FindFirstPlayerController() override { return nullptr; }
    bool AddPlayerInputListener(Entity*, PlayerInputListener*) override { return false; }
    void RemovePlayerInputListener(Entity*, PlayerInputListener*) override {}
    bool IsMissionRunning(const Name&) override { return false; }
    bool HasCompletedMission(const Name&) override { return false; }
    void StartMission(const Name&, const char*, const char*, Entity*) override {}
    // Unlike the other yes-or-no answers here this one is true, so a costume requirement holds
    // nobody back when there is no game.
    bool WearsOneOfCostumes(Entity*, const Array<Name>&) override { return true; }
    bool WatchTriggerVolume(Entity*, IVolumeWatcher*) override { return false; }
    void UnwatchTriggerVolume(Entity*, IVolumeWatcher*) override {}
};

NoGame s_noGame;
// Never null: it starts at the default object and Set puts that back for a null argument.
IVoiceGame* s_game = &s_noGame;
} // namespace

// Only the pointer is kept, so the implementation must outlive its registration; passing null
// before it is destroyed returns to the defaults.
void VoiceGame::Set(IVoiceGame* game) { s_game = game != nullptr ? game : &s_noGame; }
IVoiceGame& VoiceGame::Get() { return *s_game; }
