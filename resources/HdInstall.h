#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

#include <atomic>

class IOR_HdInstall;

// The list of large data files that an installation copies to the hard disk, read from the text
// resource "Data/Tessera.InstallManifest".
class InstallManifest : public RTTIObject
{
    QUILL_RTTI(InstallManifest)
public:
    Array<String> Ps3Sfo;
    Array<String> Packfiles;  // pack names without folder and extension
    Array<String> SoundBanks; // sound bank names without folder and extension

    // A missing file leaves the manifest empty; false when it exists but does not read.
    static bool Read(InstallManifest& manifest);
    // Whether the installation ships its manifest file.
    static bool Exists();

    static void DeclareAttributes(AttributeArray& list);
};

// The hard-disk installation: copies of the packs and sound banks, made by the "IO (DVD)" thread,
// that files opened with the installation flag read once the copy pass has finished and the
// copies are verified. Without an install folder (the program's default) Begin decides "not
// installing" and finishes at once, so lookups answer "not part of it".
//
// Threads: the main thread prepares, begins, starts and polls; the copy jobs run on the
// input/output thread and touch only the progress counters.
class HdInstall final
{
public:
    enum State : u32
    {
        kIdle = 0,
        kInstalling = 1,
        kAlreadyInstalled = 2,
        kNotInstalling = 3,
        kFailed = 4,
    };

    // Lookup answers.
    enum LookupResult : u32
    {
        kNotFinished = 0,
        kInstalled = 1,
        kNotPart = 2,
    };

    HdInstall();
    ~HdInstall();
    HdInstall(const HdInstall&) = delete;
    HdInstall& operator=(const HdInstall&) = delete;

    // The one installation of the process.
    static HdInstall& Get();

    // Where copies are written and where lookups find them (the same folder when installedFolder
    // is null); both absolute. Chosen by the application before Begin; empty means no copying.
    void SetFolders(const char* installFolder, const char* installedFolder);

    // Lists a job for each pack and sound bank of the manifest that exists, holding the "IO (DVD)"
    // thread in a pause meanwhile when it runs.
    void Prepare();
    // Decides the state: not installing without an install folder, already installed when every
    // copy is there with its size, else installing. Unless installing, finishes at once. False
    // only in state 4.
    bool Begin();
    // In state 1 queues every copy on the "IO (DVD)" thread; false in state 4.
    bool StartCopies();
    // The bytes copied and to copy; whether the installation has finished (finishing it when
    // every job has completed). Main thread.
    bool GetProgress(u64& copied, u64& total);
    bool IsInstalling();
    // 1 once finished, else (copied + 1) / (total + 1).
    float GetCompletion();
    // Where a file of the installation is read from, by its full path: its copy's path in out
    // (kInstalled, out holds File::kMaxPath bytes), or not part of it, or not decided yet.
    LookupResult Lookup(const char* path, char* out);
    // Opens the source (a full path, or one under the data root) and lists a job for it; nothing
    // when it does not open.
    void AddJob(const char* path);
    void Finish();
    // Every copy is in the install folder with its source's size.
    bool VerifyCopies();

    // Called by the copy jobs on the input/output thread.
    void AddCopiedBytes(u64 bytes);
    void CompleteJob();

    State GetState() const { return m_state; }
    bool IsFinished() const { return m_finishedCount.load() != 0; }
    const Array<IOR_HdInstall*>& GetJobs() const { return m_jobs; }
    u64 GetTotalBytes() const { return m_totalBytes; }

    // Back to idle with no jobs and no folders (a new session; tests). No copy may be queued.
    void Reset();

private:
    // Source paths compare as the file layer does: case and separators do not matter.
    struct PathHash
    {
        u32 operator()(const String& key) const;
        u32 operator()(const char* key) const;
    };
    struct PathEqual
    {
        bool operator()(const String& a, const String& b) const;
        bool operator()(const String& a, const char* b) const;
    };

    // The copy of a source in the install folder; false when the path does not fit.
    bool CopyPath(const char* source, char* out) const;
    void DestroyJobs();
    // Finishes once every job has completed.
    void FinishIfDone();

    State m_state = kIdle;
    bool m_finished = false;
    Array<IOR_HdInstall*> m_jobs{MemoryTag::RsrcSystem};
    String m_installFolder{MemoryTag::RsrcSystem};
    String m_installedFolder{MemoryTag::RsrcSystem};
    u32 m_totalKilobytes = 0;
    u64 m_totalBytes = 0;
    std::atomic<u32> m_finishedCount{0};
    HashTable<String, u32, PathHash, PathEqual> m_installed{MemoryTag::RsrcSystem};
    std::atomic<u32> m_completedJobs{0};
    std::atomic<u64> m_copiedBytes{0};
    u64 m_startTicks = 0;
    CriticalSection m_lock;
};
