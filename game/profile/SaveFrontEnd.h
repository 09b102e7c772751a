#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "game/profile/SaveGameIFace.h"

#include <atomic>

// The profile's side of the stored files: three save-slot texts kept for the slot files, a queue
// of writes pumped one per frame, and the dialogs that report storage errors. Slot files and
// "auto.sav" wait in the queue until a game with ready rules runs (their texts belong to it); the
// options, suspend and unlock files are written in their turn. A newer request for a file
// replaces an older one that has not been written. The owning profile calls every operation under
// its lock.
class SaveFrontEnd
{
public:
    static constexpr u32 kSlotCount = 3;

    // Takes ownership of the storage.
    explicit SaveFrontEnd(SaveGameIFace* storage);
    ~SaveFrontEnd();
    SaveFrontEnd(const SaveFrontEnd&) = delete;
    SaveFrontEnd& operator=(const SaveFrontEnd&) = delete;

    // The per-frame pump: writes the oldest request that may be written now and reports errors.
    void Update(float dt);
    // Pumps until nothing queued can be written now (at most 300 passes); answers whether the
    // storage is still busy.
    bool Drain();
    void Enqueue(const SaveWriteRequest& request);

    // False when no level is loaded, for a slot outside 0..2, or for a text holding "|" (error 3).
    [[nodiscard]] bool WriteSlotFile(s32 slot, const String& text, const char* fileName);
    [[nodiscard]] bool WriteAutoSave(s32 slot, const String& text);
    // Reads the file into the three slot texts (emptied when the read fails) and copies one out.
    [[nodiscard]] bool ReadSlotFile(s32 slot, String& text, const char* fileName);
    // Drops the queued writes of the file and removes the stored one; false when the storage
    // refuses the name or cannot remove the file.
    [[nodiscard]] bool DeleteFile(const char* fileName);
    // Drops every queued write and removes every stored file of the device.
    void DeleteAllFiles();
    [[nodiscard]] bool ReadAutoSave();
    bool GetSlotText(s32 slot, String& text) const;
    bool AutoSaveExists();
    bool PrefsExist();
    [[nodiscard]] bool WritePrefs(const String& body);
    [[nodiscard]] bool ReadPrefs(String& body);
    [[nodiscard]] bool WriteSuspendResume(s32 saveSlot);
    [[nodiscard]] bool WriteUnlocks(const String& body);

    // Set while another thread loads the profile's files: the pump writes nothing meanwhile. Answers the
    // word's previous value.
    u32 ExchangeBusyWord(u32 value) { return m_busyWord.exchange(value); }
    bool IsLoading() const { return m_busyWord.load() != 0; }

    SaveGameIFace& GetStorage() { return *m_storage; }
    u32 GetQueuedCount() const { return m_queue.Count(); }
    bool IsSaving() const { return m_saving; }

    // The body of a slot file: each text followed by "|".
    static String JoinSlots(const Array<String>& slots);
    // Exactly three "|"-terminated texts; false (slots emptied) for any other body.
    static bool SplitSlots(const String& body, Array<String>& slots);

private:
    // Index of the oldest request that may be written now, or -1.
    s32 NextWritable(bool gameReady) const;
    void ReportError(s32 error);
    void ClearSlots();
    void QueueFile(const char* name, u32 tag, u32 version, const String& body);
    // The dialog of a failed read; the kept error is then cleared by the next Update unshown.
    void ShowReadError(s32 error);
    bool QueueSlotFile(s32 slot, const String& text, const char* fileName, s32 notice);

    SaveGameIFace* m_storage;
    Array<String> m_slots;
    Array<SaveWriteRequest> m_queue;
    std::atomic<u32> m_busyWord{0};
    bool m_saving = false;
    bool m_errorShown = false;
};

// The system line text that reports a storage error.
const char* GetSaveErrorText(s32 error);
