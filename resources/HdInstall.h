#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

#include <atomic>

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

    static void DeclareAttributes(AttributeArray& list);
};

// The hard-disk installation: copies of the packs and sound banks that files opened with the
// installation flag read once the copy pass has finished. This program decides "not installing"
// at Begin, which finishes at once without copying, so lookups answer "not part of it".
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

    struct Job
    {
        String source;
        s32 scheduleKey;
        u32 size;
        bool done;
        bool complete; // the copy finished and is whole
    };

    // The one installation of the process.
    static HdInstall& Get();

    // Lists a job for each pack and sound bank of the manifest that exists.
    void Prepare();
    // Decides the state and, unless installing, finishes at once; false only in state 4.
    bool Begin();
    // Queues the copies in state 1; false in state 4.
    bool StartCopies();
    // The bytes copied and to copy; whether the installation has finished (finishing it when
    // every job has completed).
    bool GetProgress(u64& copied, u64& total);
    bool IsInstalling();
    // 1 when complete (and nothing to copy).
    float GetCompletion();
    // Where a file of the installation is read from: its copy's path in out (kInstalled), or not
    // part of it, or not decided yet.
    LookupResult Lookup(const char* path, char* out);
    // Opens the source (data root) and lists a job for it; nothing when it does not open.
    void AddJob(const char* path);
    void Finish();
    bool VerifyCopies();

    State GetState() const { return m_state; }
    bool IsFinished() const { return m_finishedCount.load() != 0; }
    const Array<Job>& GetJobs() const { return m_jobs; }
    u64 GetTotalBytes() const { return m_totalBytes; }

    // Back to idle with no jobs (start-up of a new session; tests).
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

    State m_state = kIdle;
    bool m_finished = false;
    Array<Job> m_jobs{MemoryTag::RsrcSystem};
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
