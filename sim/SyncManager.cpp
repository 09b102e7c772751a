/*
 * Computes the local lock-step checksum and stores the reports received from other players,
 * alongside one process-wide text log that the checksum can cover. Lines go into the log's current
 * ring record; ComputeChecksum folds that record into a running hash while the log is active, and
 * EndTick then selects the record for the given tick and deactivates the log. ComputeChecksum
 * therefore has to come before EndTick for the text to count. Reset drops the reports and restarts
 * the hash.
 */
#include "sim/SyncManager.h"

#include "core/Hash.h"
#include "core/Random.h"
#include "reflection/RTTIObject.h"

namespace
{
SyncBackgroundLog* g_log = nullptr;

// Where a tracing facility would record each delivery into the background log; nothing records
// yet, so deliveries cost one empty call while a gateway exists.
void IgnoreDelivery(Message*, RTTIObject&)
{
}
} // namespace

SyncBackgroundLog* SyncBackgroundLog::Get()
{
    return g_log;
}

void SyncBackgroundLog::SetRingLength(u32 length)
{
    m_records.Resize(length);
    // A shorter ring may leave the index past its end; with length 0 the index becomes 0 and
    // GetCurrent still returns null.
    if (m_current >= length)
        m_current = 0;
}

void SyncBackgroundLog::Clear()
{
    for (Record& record : m_records)
    {
        record.text.Free();
        record.cleanup = 0;
    }
    m_active = false;
    m_budget = m_resetBudget;
}

void SyncBackgroundLog::AppendLine(const char* text, u32 length)
{
    Record* record = GetCurrent();
    if (record == nullptr)
        return;
    const u32 used = record->text.Length();
    // The test keeps the unsigned subtraction from wrapping. With budget 10 and 4 bytes used, room
    // is 6: a 5-character line fits with its newline, while a 6-character line goes in without one
    // and counts as cut.
    const u32 room = used < m_budget ? m_budget - used : 0;
    if (length + 1 <= room)
    {
        record->text.Append(text, s32(length));
        record->text.Append("\n", 1);
        return;
    }
    if (room != 0)
        record->text.Append(text, s32(room));
    ++m_cutLines;
}

SyncManager::SyncManager() : m_rows(MemoryTag::SyncTrace), m_desyncs(MemoryTag::SyncTrace)
{
    Message::SetGlobalHook(&IgnoreDelivery);
    // Only the manager that makes the log frees it; one made while a log exists shares it.
    if (g_log == nullptr)
    {
        g_log = new SyncBackgroundLog;
        m_ownsLog = true;
    }
}

SyncManager::~SyncManager()
{
    Message::SetGlobalHook(&IgnoreDelivery);
    Reset();
    if (m_ownsLog)
    {
        delete g_log;
        g_log = nullptr;
    }
}

u32 SyncManager::Temper(u32 y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

u32 SyncManager::ComputeChecksum()
{
    u32 a = 0;
    if (g_log != nullptr && g_log->IsActive())
    {
        SyncBackgroundLog::Record* record = g_log->GetCurrent();
        const char* text = record != nullptr ? record->text.CStr() : "";
        // The previous hash is the seed, so the result depends on the earlier calls since Reset:
        // peers must call this equally often, with the same records, to agree.
        m_runningHash = HashString(m_runningHash, text);
        a = m_runningHash;
    }
    const RandomGenerator& random = GetGeneralRandomGenerator();
    // Every word used: the index itself stands in for the word (the state is not read past its end).
    const u32 y = random.GetIndex() >= RandomGenerator::kStateWords ? random.GetIndex() : random.PeekWord();
    return Temper(y) ^ a;
}

void SyncManager::StoreChecksums(u32 playerIndex, const Array<u32>& checksums)
{
    Row* target = nullptr;
    for (Row& row : m_rows)
    {
        // The first row without this player's report takes it. If player 2 reports first, row 0
        // becomes null, null, report; player 0 then fills cell 0 of row 0, while player 2's second
        // report opens row 1.
        if (row.cells.Count() < playerIndex + 1 || row.cells[playerIndex] == nullptr)
        {
            target = &row;
            break;
        }
    }
    if (target == nullptr)
    {
        m_rows.AddDefault();
        target = &m_rows.Last();
        target->cells.Init(MemoryTag::SyncTrace);
    }
    while (target->cells.Count() < playerIndex + 1)
        target->cells.Add(nullptr);
    Report* report = new Report;
    report->checksums.Assign(checksums);
    target->cells[playerIndex] = report;
}

void SyncManager::StoreDesync(u32 index, const Array<u32>& checksums)
{
    while (m_desyncs.Count() < index + 1)
        m_desyncs.Add(nullptr);
    // A repeated index replaces the earlier report; for a new slot this deletes null, which does
    // nothing.
    delete m_desyncs[index];
    Report* report = new Report;
    report->checksums.Assign(checksums);
    m_desyncs[index] = report;
}

const SyncManager::Report* SyncManager::GetChecksums(u32 row, u32 playerIndex) const
{
    if (row >= m_rows.Count() || playerIndex >= m_rows[row].cells.Count())
        return nullptr;
    return m_rows[row].cells[playerIndex];
}

const SyncManager::Report* SyncManager::GetDesync(u32 index) const
{
    return index < m_desyncs.Count() ? m_desyncs[index] : nullptr;
}

void SyncManager::Reset()
{
    for (Row& row : m_rows)
    {
        for (Report* report : row.cells)
            delete report;
    }
    m_rows.Free();
    for (Report* report : m_desyncs)
        delete report;
    m_desyncs.Free();
    if (g_log != nullptr)
        g_log->Clear();
    // Matches the member's initial value, so a reset manager starts its hash like a new one.
    m_runningHash = 1;
}

void SyncManager::SetChecksumEnabled(bool enabled)
{
    if (enabled == m_checksumsEnabled)
        return;
    m_thirdFlag = false;
    m_checksumsEnabled = enabled;
}

void SyncManager::StartGame()
{
    if (g_log == nullptr)
        return;
    if (m_backgroundEnabled)
    {
        g_log->SetRingLength(kBackgroundRingLength);
        return;
    }
    g_log->Clear();
    g_log->SetRingLength(0);
}

void SyncManager::EndTick(s32 mainWorldTicks)
{
    if (g_log == nullptr || !g_log->IsActive())
        return;
    const u32 count = g_log->GetRecords().Count();
    if (count != 0)
    {
        // The ring is indexed by tick: with 12 records, tick 25 selects record 1.
        g_log->SetCurrentIndex(u32(mainWorldTicks) % count);
        SyncBackgroundLog::Record& record = *g_log->GetCurrent();
        const u32 length = record.text.Length();
        if (length > g_log->GetBudget())
            g_log->SetBudget(length);
        record.text.Free();
        record.text.SetCapacity(SyncBackgroundLog::kDefaultBudget);
    }
    g_log->Clear();
}
