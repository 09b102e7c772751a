#pragma once

#include "game/rules/GameRules.h"

// The game's rules: the player made from the configured prototype, checkpoints that start with the
// level's name, and the automatic saves of the checkpoint to "auto.sav".
class QuillRules final : public GameRules
{
    QUILL_RTTI(QuillRules)
public:
    QuillRules();
    ~QuillRules() override;

    // Not ready while the game is still loading its level.
    bool IsReady() override { return m_started; }
    void SpawnPlayer(s32 team, const vec3& position, const quat& orientation, const PlayerSetupData& record,
                     s32 teamSlot, s32 carried, s32 playerIndex, s32 difficulty, Entity*& out) override;
    void WriteCheckpoint(OutputDataStream& stream, const SaveGameData& record) override;
    void OnGameStartFinished() override;
    void OnGameEnding() override;
    // The game's cutscene manager and helpers (HrCutsceneManager, HrCutsceneHelpers).
    void CreateCutsceneManager() override;
    void DestroyCutsceneManager() override;

    // Writes the checkpoint to "auto.sav" through the active profile when saving is enabled and
    // the simulation runs; true when the write was queued.
    bool AutoSave();

    // The prototype every player is made from.
    static void SetPlayerPrototype(const char* name);
    // The process-wide autosave hook: set by each QuillRules made (null again once that one is
    // destroyed); runs AutoSave on it.
    static void (*AutosaveHook)();

    static void RegisterTypes();

private:
    bool m_started = false;
};
