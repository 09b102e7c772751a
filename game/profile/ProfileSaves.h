#pragma once

#include "core/String.h"
#include "game/profile/SaveFrontEnd.h"

#include <mutex>

// The profile's save storage and the save wrappers the rules call: one front end over the file
// storage, the current save slot and the profile's recursive lock around both. The session's
// profile pumps it once a frame and drains it before it goes, so queued writes reach the disk
// before the program exits.
class ProfileSaves
{
public:
    ProfileSaves();
    ~ProfileSaves();
    ProfileSaves(const ProfileSaves&) = delete;
    ProfileSaves& operator=(const ProfileSaves&) = delete;

    // The active profile's saves, or null.
    static ProfileSaves* GetActive();
    static void SetActive(ProfileSaves* saves);

    void Update(float dt);
    void Drain();

    // The current slot's text of a slot file; false when the file cannot be read.
    [[nodiscard]] bool LoadSaveGame(const char* fileName, String& text);
    // Stores the text as the current slot's and queues the slot file.
    [[nodiscard]] bool WriteSaveGame(const char* fileName, const String& text);
    [[nodiscard]] bool WriteAutoSave(const String& text);
    [[nodiscard]] bool SaveOptions(const String& body);

    s32 GetSaveSlot() const { return m_slot; }
    void SetSaveSlot(s32 slot) { m_slot = slot; }
    SaveFrontEnd& GetFrontEnd() { return m_frontEnd; }
    std::recursive_mutex& GetLock() { return m_lock; }

private:
    std::recursive_mutex m_lock;
    SaveFrontEnd m_frontEnd;
    s32 m_slot = 0;
};
