#pragma once

#include "core/Array.h"
#include "core/String.h"

// The per-tick text records whose text can be folded into the lock-step checksum: a ring of
// records, the current one, an active flag and a byte budget. One per process, made by the first
// SyncManager and freed with it. SyncTrace writes the main world's ticks into it.
class SyncBackgroundLog final
{
public:
    static constexpr u32 kDefaultBudget = 524288;

    struct Record
    {
        uptr cleanup = 0;
        String text;
    };

    static SyncBackgroundLog* Get();

    // The ring length; 0 empties the ring.
    void SetRingLength(u32 length);
    u32 GetRingLength() const { return m_records.Count(); }
    // Drops the records' text, makes the log inactive and resets the budget.
    void Clear();
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    Record* GetCurrent() { return m_current < m_records.Count() ? &m_records[m_current] : nullptr; }
    u32 GetCurrentIndex() const { return m_current; }
    void SetCurrentIndex(u32 index) { m_current = index; }
    u32 GetBudget() const { return m_budget; }
    void SetBudget(u32 budget) { m_budget = budget; }
    u32 GetResetBudget() const { return m_resetBudget; }
    Array<Record>& GetRecords() { return m_records; }
    // Appends the line and a newline to the current record, as far as the budget allows: a line
    // that does not fit whole is cut at the budget and counted. Without a current record nothing
    // is written.
    void AppendLine(const char* text, u32 length);
    // The lines cut since the log was made.
    u32 GetCutLines() const { return m_cutLines; }

private:
    friend class SyncManager;

    Array<Record> m_records;
    u32 m_current = 0;
    bool m_active = false;
    u32 m_budget = kDefaultBudget;
    u32 m_resetBudget = kDefaultBudget;
    u32 m_cutLines = 0;
};

// The gateway's checksum side: computes the local checksum of the simulation (the tempered
// current word of the gameplay random generator, mixed with the background log's hash), and keeps
// the checksums and desync reports other players sent, until reset. Main thread only.
class SyncManager final
{
public:
    // The background log's records while background checksums are on.
    static constexpr u32 kBackgroundRingLength = 12;

    // One player's checksum report, or one desync report: the checksums as received.
    struct Report
    {
        Array<u32> checksums;
    };

    // Creates the process-wide background log when there is none.
    SyncManager();
    ~SyncManager();
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // Appends the "debug" library's SyncManager_* switches, which act on the current game
    // session's gateway. Once, at start-up, before the script libraries open.
    static void RegisterScriptFunctions();

    // The standard MT19937 output tempering.
    static u32 Temper(u32 y);

    u32 ComputeChecksum();
    // The n-th report of each player lands in row n, column = player index.
    void StoreChecksums(u32 playerIndex, const Array<u32>& checksums);
    void StoreDesync(u32 index, const Array<u32>& checksums);
    void Reset();
    // Makes the ring record of the main world's tick current and empties it; then, while the log
    // is active, clears it.
    void EndTick(s32 mainWorldTicks);

    u32 GetRowCount() const { return m_rows.Count(); }
    // The report of that row and player, or null.
    const Report* GetChecksums(u32 row, u32 playerIndex) const;
    const Report* GetDesync(u32 index) const;
    u32 GetRunningHash() const { return m_runningHash; }

    bool IsChecksumEnabled() const { return m_checksumsEnabled; }
    // A change clears the third flag.
    void SetChecksumEnabled(bool enabled);
    bool IsBackgroundChecksumEnabled() const { return m_backgroundEnabled; }
    void SetBackgroundChecksumEnabled(bool enabled) { m_backgroundEnabled = enabled; }
    // The background log's ring at the start of a game: 12 records with background checksums,
    // otherwise cleared and none.
    void StartGame();
    bool GetThirdFlag() const { return m_thirdFlag; }
    void SetThirdFlag(bool flag) { m_thirdFlag = flag; }

private:
    struct Row
    {
        Array<Report*> cells;
    };

    Array<Row> m_rows;
    Array<Report*> m_desyncs;
    u32 m_runningHash = 1;
    bool m_checksumsEnabled = false;
    bool m_backgroundEnabled = false;
    bool m_thirdFlag = false;
    bool m_ownsLog = false;
};
