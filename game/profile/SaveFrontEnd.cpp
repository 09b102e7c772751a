/*
 * Keeps three save-slot texts and a queue of pending writes in front of a storage object, and
 * turns the storage's last error into a dialog. The write calls put a request in the queue, and
 * Update later hands at most one request per call to the storage; reads and deletes go to the
 * storage at once. Requests with the slot-file tag wait until the storage's CanSave answers true,
 * and others may overtake them. A failed read that shows its own dialog sets m_errorShown, so the
 * next Update does not report the same error twice. Drain and WriteSuspendResume run Update in a
 * loop to push out what is queued.
 */
#include "game/profile/SaveFrontEnd.h"

#include "core/Thread.h"
#include "game/profile/ModalDialog.h"
#include "net/game/GameSession.h"
#include "sim/SimulationManager.h"
#include "ui/localization/SystemLineCodes.h"

#include <cstring>

namespace
{
// Bounds Drain when the storage stays busy: 300 passes with a 33 ms sleep each come to about ten
// seconds.
constexpr u32 kMaxDrainPasses = 300;

// Without the world layer's level object the simulation's worlds stand for the level.
bool IsLevelLoaded()
{
    const SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr && (manager->GetLevel() != nullptr || manager->GetWorldCount() > 0);
}

GameSession* SessionWithRules()
{
    GameSession* session = GameSession::GetCurrent();
    return session != nullptr && session->GetRules() != nullptr ? session : nullptr;
}

void QueueErrorDialog(const char* body, s32 buttonSet, ModalDialog::Callback callback, void* storage)
{
    ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleError), body, buttonSet, callback, storage, -1.0f);
}

// Takes back the pause ReportError pushed, whichever button was pressed. Only answer 1 reaches the
// storage, with the same size as SaveGameIFace::kDeviceSize. The user pointer is the storage
// itself, which must still exist when the answer comes.
void NoSpaceAnswer(s32 result, void* user)
{
    if (GameSession* session = SessionWithRules())
        session->PopPause(false);
    if (result == 1)
        static_cast<SaveGameIFace*>(user)->NoSpaceAnswered(1048576);
}

// Answer 1 accepts; any other answer declines and queues a second dialog that has no callback, so
// the exchange ends there.
void CorruptDataAnswer(s32 result, void* user)
{
    SaveGameIFace* storage = static_cast<SaveGameIFace*>(user);
    if (result == 1)
    {
        storage->CorruptDataAccepted();
        return;
    }
    storage->CorruptDataDeclined(1);
    QueueErrorDialog(SystemLineCodes::GetText(kLC_ErrorSaveDataCorrupt), 1, nullptr, nullptr);
}
} // namespace

const char* GetSaveErrorText(s32 error)
{
    // Indexed by SaveError, so the order must follow the enum: error 5 (kSaveErrorNoSpace) picks
    // kLC_ErrorSaveNoFreeSpace. Entry 0 only fills the place of "no error" and is not read,
    // because the range test returns first.
    static const s32 kTexts[] = {
        -1,
        kLC_ErrorSaveDeviceNotFound,
        kLC_ErrorSaveDataNotFound,
        kLC_ErrorSaveDataAccess,
        kLC_ErrorSaveDeviceRemoved,
        kLC_ErrorSaveNoFreeSpace,
        kLC_PromptSaveCorruptDelete,
        kLC_ErrorSaveIncompatible,
        kLC_PromptSaveDataOwnerWrite,
        kLC_ErrorSaveNotRead,
    };
    if (error <= 0 || error >= s32(sizeof(kTexts) / sizeof(kTexts[0])))
        return "";
    return SystemLineCodes::GetText(kTexts[error]);
}

SaveFrontEnd::SaveFrontEnd(SaveGameIFace* storage)
    : m_storage(storage), m_slots(MemoryTag::Misc), m_queue(MemoryTag::Misc)
{
    m_slots.Resize(kSlotCount);
}

SaveFrontEnd::~SaveFrontEnd()
{
    delete m_storage;
}

// Always writes three separators, with a missing entry counted as empty: "a", "" and "c" become
// "a||c|".
String SaveFrontEnd::JoinSlots(const Array<String>& slots)
{
    String body;
    for (u32 i = 0; i < kSlotCount; ++i)
    {
        if (i < slots.Count())
            body.Append(slots[i]);
        body.Append("|", 1);
    }
    return body;
}

// The body must end exactly at its third separator. "a||c|" gives three texts with start and
// length both 5; "a|b" stops at one text, and "a|b|c|d" leaves start at 6 of 7, so both are
// refused and the slots emptied.
bool SaveFrontEnd::SplitSlots(const String& body, Array<String>& slots)
{
    slots.Resize(kSlotCount);
    const char* text = body.CStr();
    const u32 length = body.Length();
    u32 start = 0;
    u32 slot = 0;
    for (u32 i = 0; i < length; ++i)
    {
        if (text[i] != '|')
            continue;
        if (slot == kSlotCount)
            break;
        slots[slot++].SetText(text + start, i - start);
        start = i + 1;
    }
    if (slot == kSlotCount && start == length)
        return true;
    for (String& s : slots)
        s = String();
    return false;
}

// The newer request goes to the back of the queue, so it also loses the older one's place. Walking
// backwards keeps the indexes still to be visited valid while entries are removed.
void SaveFrontEnd::Enqueue(const SaveWriteRequest& request)
{
    for (u32 i = m_queue.Count(); i-- > 0;)
        if (m_queue[i].name == request.name)
            m_queue.RemoveAt(i);
    m_queue.Add(request);
}

// With a slot file queued before "prefs.sav", this answers 1 while the game is not ready and 0
// once it is.
s32 SaveFrontEnd::NextWritable(bool gameReady) const
{
    for (u32 i = 0; i < m_queue.Count(); ++i)
        if (gameReady || m_queue[i].tag != kSlotFileTag)
            return s32(i);
    return -1;
}

void SaveFrontEnd::Update(float dt)
{
    m_storage->Update(dt);
    bool busy = m_storage->IsBusy();
    const bool gameReady = m_storage->CanSave();
    bool wrote = false;
    // Nothing is started while the storage is busy or another thread is loading; the queue simply
    // waits for a later call.
    if (!busy && !IsLoading())
    {
        const s32 next = NextWritable(gameReady);
        if (next >= 0)
        {
            if (m_storage->CanWrite())
            {
                (void)m_storage->Write(m_queue[u32(next)]); // a failure stays in the storage's error
                wrote = true;
            }
            // The request leaves the queue even when the write failed, so a failing file is not
            // tried again each frame.
            m_queue.RemoveAt(u32(next));
        }
    }
    // A storage that finishes inside Write never looks busy, so this flag is what makes IsSaving
    // true until the next Update.
    busy = busy || wrote;
    const s32 error = m_storage->GetError();
    // An error is looked at only once the storage is idle.
    if (error != kSaveErrorNone && !m_storage->IsBusy())
    {
        if (m_errorShown)
            m_storage->ClearError(); // a failed read showed its dialog already
        else
            ReportError(error);
    }
    m_errorShown = false;
    m_saving = busy;
}

void SaveFrontEnd::ReportError(s32 error)
{
    // Cleared before the dialog is queued; otherwise the next Update would find the same error and
    // queue the dialog again.
    m_storage->ClearError();
    switch (error)
    {
    // A missing file or a removed device is dropped without a dialog.
    case kSaveErrorNotFound:
    case kSaveErrorDeviceRemoved:
        return;
    case kSaveErrorNoSpace:
        // The pause needs a session with rules, the same test NoSpaceAnswer makes before it takes
        // the pause back.
        if (GameSession* session = SessionWithRules())
            session->PushPause(-1.0f);
        QueueErrorDialog(GetSaveErrorText(error), 3, &NoSpaceAnswer, m_storage);
        return;
    case kSaveErrorCorrupt:
        QueueErrorDialog(GetSaveErrorText(error), 3, &CorruptDataAnswer, m_storage);
        return;
    default:
        QueueErrorDialog(GetSaveErrorText(error), 1, nullptr, nullptr);
        return;
    }
}

bool SaveFrontEnd::Drain()
{
    for (u32 pass = 0; pass < kMaxDrainPasses; ++pass)
    {
        // Slot files held back by CanSave do not count as work, so Drain can end with them still
        // queued.
        const bool idle = !m_storage->IsBusy() && NextWritable(m_storage->CanSave()) < 0;
        if (idle)
            break;
        Update(0.033f);
        // Sleeps only for a storage that is still busy; one that writes at once is drained without
        // delay.
        if (m_storage->IsBusy())
            Thread::Sleep(33);
    }
    return m_storage->IsBusy();
}

// A slot file holds all three texts, so changing one slot rewrites the others from m_slots: text
// "x" for slot 1 with the others empty gives "|x||". True means queued, not yet written.
bool SaveFrontEnd::QueueSlotFile(s32 slot, const String& text, const char* fileName, s32 notice)
{
    if (!IsLevelLoaded() || slot < 0 || slot >= s32(kSlotCount))
        return false;
    if (std::memchr(text.CStr(), '|', text.Length()) != nullptr)
    {
        // A separator inside a slot text would shift every later slot when the file is read.
        m_storage->SetError(kSaveErrorAccess);
        return false;
    }
    // Changed only after every test has passed, so a refused text leaves the slots as they were.
    m_slots[u32(slot)] = text;
    SaveWriteRequest request;
    request.name.Assign(fileName);
    request.tag = kSlotFileTag;
    request.version = kSlotFileVersion;
    request.body = JoinSlots(m_slots);
    request.notice.Assign(SystemLineCodes::GetText(notice));
    Enqueue(request);
    return true;
}

bool SaveFrontEnd::WriteSlotFile(s32 slot, const String& text, const char* fileName)
{
    return QueueSlotFile(slot, text, fileName, kLC_SaveNotice);
}

bool SaveFrontEnd::WriteAutoSave(s32 slot, const String& text)
{
    return QueueSlotFile(slot, text, "auto.sav", kLC_AutoSaveNotice);
}

void SaveFrontEnd::ShowReadError(s32 error)
{
    QueueErrorDialog(GetSaveErrorText(error), 1, nullptr, nullptr);
    m_errorShown = true;
}

void SaveFrontEnd::ClearSlots()
{
    for (String& s : m_slots)
        s = String();
}

bool SaveFrontEnd::ReadSlotFile(s32 slot, String& text, const char* fileName)
{
    // This early return leaves both the caller's text and the slot texts untouched, unlike a
    // failed read, which empties them.
    if (!m_storage->CanRead())
        return false;
    String body;
    bool ok = m_storage->Read(fileName, kSlotFileTag, kSlotFileVersion, body);
    if (ok && !SplitSlots(body, m_slots))
    {
        m_storage->SetError(kSaveErrorIncompatible);
        ok = false;
    }
    if (!ok)
        ClearSlots();
    // A slot out of range yields an empty text but does not turn a good read into a failure.
    text = slot >= 0 && slot < s32(kSlotCount) ? m_slots[u32(slot)] : String();
    // The errors excluded here stay in the storage for the next Update, where a corrupt save gets
    // the dialog with a choice and a removed device is dropped.
    const s32 error = m_storage->GetError();
    if (!ok && error != kSaveErrorNone && error != kSaveErrorDeviceRemoved && error != kSaveErrorCorrupt &&
        error != kSaveErrorOwner)
        ShowReadError(error);
    return ok;
}

bool SaveFrontEnd::DeleteFile(const char* fileName)
{
    // A write still queued would bring the file back.
    for (u32 i = m_queue.Count(); i-- > 0;)
        if (std::strcmp(m_queue[i].name.CStr(), fileName) == 0)
            m_queue.RemoveAt(i);
    return m_storage->Delete(fileName);
}

void SaveFrontEnd::DeleteAllFiles()
{
    // Emptied first, since a queued write would create its file again after the delete.
    m_queue.Resize(0);
    m_storage->DeleteAll();
}

bool SaveFrontEnd::ReadAutoSave()
{
    // Without a level the slot texts stay as they are; a failed read further down empties them.
    if (!IsLevelLoaded())
        return false;
    String body;
    bool ok = m_storage->Read("auto.sav", kSlotFileTag, kSlotFileVersion, body);
    if (ok && !SplitSlots(body, m_slots))
    {
        m_storage->SetError(kSaveErrorIncompatible);
        ok = false;
    }
    if (ok)
        return true;
    ClearSlots();
    const s32 error = m_storage->GetError();
    if (error != kSaveErrorNone && error != kSaveErrorDeviceRemoved && error != kSaveErrorCorrupt)
        ShowReadError(error);
    return false;
}

bool SaveFrontEnd::GetSlotText(s32 slot, String& text) const
{
    // A text under three characters counts as an empty slot, and the caller's string is left
    // alone.
    if (slot < 0 || slot >= s32(kSlotCount) || m_slots[u32(slot)].Length() < 3)
        return false;
    text = m_slots[u32(slot)];
    return true;
}

bool SaveFrontEnd::AutoSaveExists()
{
    return m_storage->Exists("auto.sav");
}

bool SaveFrontEnd::PrefsExist()
{
    return m_storage->Exists("prefs.sav");
}

bool SaveFrontEnd::WritePrefs(const String& body)
{
    // A corrupt save refuses the options before they enter the queue, so nothing is written over
    // it from here.
    if (m_storage->IsSaveCorrupt())
        return false;
    QueueFile("prefs.sav", kPrefsTag, kPrefsVersion, body);
    return true;
}

bool SaveFrontEnd::ReadPrefs(String& body)
{
    const bool ok = m_storage->Read("prefs.sav", kPrefsTag, kPrefsVersion, body);
    // A missing "prefs.sav" shows no dialog; ReportError drops that error as well.
    const s32 error = m_storage->GetError();
    if (!ok && error != kSaveErrorNone && error != kSaveErrorNotFound && error != kSaveErrorDeviceRemoved &&
        error != kSaveErrorCorrupt)
        ShowReadError(error);
    return ok;
}

bool SaveFrontEnd::WriteSuspendResume(s32 saveSlot)
{
    if (m_storage->IsSaveCorrupt())
        return false;
    QueueFile("susres.sav", kSuspendTag, kSuspendVersion,
              String::FromFormat("SuspendResumeData\n{\n\tSaveSlot = %d;\n}\n", saveSlot));
    // Pumps at once, up to 30 passes without sleeping, because each pass writes one request at
    // most and older ones go first.
    for (u32 pass = 0; pass < 30 && (m_storage->IsBusy() || NextWritable(m_storage->CanSave()) >= 0); ++pass)
        Update(0.0f);
    return true;
}

void SaveFrontEnd::QueueFile(const char* name, u32 tag, u32 version, const String& body)
{
    SaveWriteRequest request;
    request.name.Assign(name);
    request.tag = tag;
    request.version = version;
    request.body = body;
    Enqueue(request);
}

bool SaveFrontEnd::WriteUnlocks(const String& body)
{
    // Has no slot-file tag, so it can be written while CanSave still answers false.
    QueueFile("unlocks.sav", kUnlocksTag, kUnlocksVersion, body);
    return true;
}
