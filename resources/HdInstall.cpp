/*
 * Lists one copy job for each manifest file it can open, and later decides whether reads may go to
 * the copies. The order is SetFolders, Prepare, Begin, StartCopies, then polling with GetProgress
 * until it reports the end. Jobs report progress through two atomic counters; a poll that finds
 * all of them completed runs Finish, which fills the table of installed sources, frees the jobs
 * and raises m_finishedCount. Lookup reads that counter first, so the table is not consulted
 * before it is complete.
 */
#include "resources/HdInstall.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "resources/File.h"
#include "resources/IOR_HdInstall.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kManifestPath = "Data/Tessera.InstallManifest";
} // namespace

QUILL_RTTI_DEFINE(InstallManifest, RTTIObject, MemoryTag::Object, RTTICreate<InstallManifest>,
                  &InstallManifest::DeclareAttributes, nullptr)

void InstallManifest::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<String>>("Ps3Sfo", false, QUILL_MEMBER_POSITION(InstallManifest, Ps3Sfo)));
    list.Add(
        new ReferenceAttribute<Array<String>>("Packfiles", false, QUILL_MEMBER_POSITION(InstallManifest, Packfiles)));
    list.Add(
        new ReferenceAttribute<Array<String>>("SoundBanks", false, QUILL_MEMBER_POSITION(InstallManifest, SoundBanks)));
}

bool InstallManifest::Exists()
{
    // Where Read looks: the data root for a read of the default location.
    File* file = File::Open(kManifestPath, File::kLocationDefault, File::kShareRead);
    const bool exists = file != nullptr;
    delete file;
    return exists;
}

bool InstallManifest::Read(InstallManifest& manifest)
{
    File* file = File::Open(kManifestPath, File::kLocationDefault, File::kShareRead);
    if (!file)
        return true; // no manifest: nothing to install
    Array<u8> bytes(MemoryTag::RsrcSystem);
    const bool read = File::ReadAll(bytes, file);
    delete file;
    if (!read)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: cannot be read", kManifestPath);
        return false;
    }
    TextInputDataStream stream(reinterpret_cast<const char*>(bytes.Data()), int(bytes.Count()));
    stream.SetSourceName(kManifestPath);
    RTTIObject* slot = &manifest;
    const bool ok = RTTIObject::CreateFromStream(stream, slot, StaticType()) && !stream.HasErrors();
    if (!ok)
        Log::Get().Printf(kLogRsrc, kLogError, "%s: not an install manifest", kManifestPath);
    return ok;
}

// Must agree with PathEqual: two spellings that compare equal have to hash alike, or the table
// would miss one of them. The char pointer overloads let Lookup search without building a String
// first.
u32 HdInstall::PathHash::operator()(const String& key) const
{
    return File::HashPath(key.CStr());
}

u32 HdInstall::PathHash::operator()(const char* key) const
{
    return File::HashPath(key);
}

bool HdInstall::PathEqual::operator()(const String& a, const String& b) const
{
    return File::ComparePath(a.CStr(), b.CStr(), File::kMaxPath);
}

bool HdInstall::PathEqual::operator()(const String& a, const char* b) const
{
    return File::ComparePath(a.CStr(), b, File::kMaxPath);
}

HdInstall::HdInstall() = default;

HdInstall::~HdInstall()
{
    DestroyJobs();
}

HdInstall& HdInstall::Get()
{
    static HdInstall s_install;
    return s_install;
}

void HdInstall::DestroyJobs()
{
    for (IOR_HdInstall* job : m_jobs)
        delete job;
    m_jobs.Free();
}

void HdInstall::Reset()
{
    ScopedLock lock(m_lock);
    m_state = kIdle;
    m_finished = false;
    DestroyJobs();
    m_installFolder.Free();
    m_installedFolder.Free();
    m_totalKilobytes = 0;
    m_totalBytes = 0;
    m_finishedCount = 0;
    m_installed.Clear();
    m_completedJobs = 0;
    m_copiedBytes = 0;
}

void HdInstall::SetFolders(const char* installFolder, const char* installedFolder)
{
    ScopedLock lock(m_lock);
    m_installFolder.Assign(installFolder ? installFolder : "");
    // Falls back to the folder assigned one line above, so the two assignments cannot swap.
    m_installedFolder.Assign(installedFolder ? installedFolder : m_installFolder.CStr());
}

void HdInstall::AddJob(const char* path)
{
    File* source = File::Open(path, File::kDataRoot, File::kRead | File::kShareRead);
    if (!source)
        return;
    const s64 size = source->GetSize();
    const s32 scheduleKey = source->GetScheduleKey();
    delete source;
    // The job takes its size as 32 bits: 4294967295 bytes still fit, one byte more or a negative
    // size is refused.
    if (size < 0 || size > s64(0xFFFFFFFFu))
    {
        Log::Get().Printf(kLogRsrc, kLogError, "installing \"%s\": size %lld cannot be copied", path, (long long)size);
        return;
    }
    char full[File::kMaxPath];
    if (!File::ResolvePath(path, full, File::kDataRoot))
        return;
    auto* job = new IOR_HdInstall(this, full, scheduleKey, u32(size));
    ScopedLock lock(m_lock);
    m_totalBytes += job->size;
    m_totalKilobytes += (job->size + 1023) >> 10;
    m_jobs.Add(job);
}

void HdInstall::Prepare()
{
    // The sources are opened while the "IO (DVD)" thread is held, so that no copy or read of
    // the medium runs meanwhile.
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    Rs_IoMgr* io = rows ? rows->GetIoMgr() : nullptr;
    IOR_WaitablePause* pause = nullptr;
    if (io && io->IsRunning())
    {
        pause = new IOR_WaitablePause();
        io->SubmitPause(pause);
        pause->WaitUntilPaused(-1);
    }

    InstallManifest* manifest = static_cast<InstallManifest*>(InstallManifest::StaticType()->CreateInstance());
    if (manifest && InstallManifest::Read(*manifest))
    {
        const struct
        {
            const Array<String>* names;
            const char* format;
            u32 root;
        } lists[] = {
            {&manifest->Packfiles, "%s/%s.~p", 3},
            {&manifest->SoundBanks, "%s/Audio/SoundBanks/%s.fsb", 0},
        };
        for (const auto& list : lists)
            for (const String& name : *list.names)
            {
                char path[File::kMaxPath];
                // A name is a file name: it may not reach out of its folder.
                if (name.IsEmpty() || std::strpbrk(name.CStr(), "/\\:"))
                {
                    Log::Get().Printf(kLogRsrc, kLogError, "%s: \"%s\" is not a file name", kManifestPath, name.CStr());
                    continue;
                }
                // snprintf returns the length it wanted, so a value of sizeof(path) or more means
                // the path was cut; such a name gets no job.
                const int n = std::snprintf(path, sizeof(path), list.format, Rs_GetDataRoot(list.root), name.CStr());
                if (n > 0 && n < int(sizeof(path)))
                    AddJob(path);
            }
    }
    if (manifest)
    {
        // The instance comes from CreateInstance and not from new, so it is destroyed by hand and
        // its block returned to Memory.
        manifest->~InstallManifest();
        Memory::Free(manifest);
    }
    // Reached with or without a manifest, or the thread would stay held. The pointer must not be
    // used by this thread afterwards.
    if (pause)
        pause->Release();
}

// Only the file name of the source is kept: with install folder "X:/inst", "D:/data/a.fsb" becomes
// "X:/inst/a.fsb". Sources therefore need distinct file names. out must hold File::kMaxPath bytes.
bool HdInstall::CopyPath(const char* source, char* out) const
{
    const int n = std::snprintf(out, File::kMaxPath, "%s%c%s", m_installFolder.CStr(), '/', File::GetFileName(source));
    return n > 0 && n < int(File::kMaxPath);
}

bool HdInstall::Begin()
{
    {
        ScopedLock lock(m_lock);
        m_startTicks = Timer::ReadTicks();
        // With a folder but no jobs, VerifyCopies has nothing to reject and the state becomes
        // kAlreadyInstalled; choosing kInstalling here therefore implies at least one job.
        if (m_installFolder.IsEmpty())
            m_state = kNotInstalling;
        else
            m_state = VerifyCopies() ? kAlreadyInstalled : kInstalling;

        if (m_state != kInstalling)
        {
            const bool installed = m_state == kAlreadyInstalled;
            for (IOR_HdInstall* job : m_jobs)
                job->MarkDone(installed);
            // Counting every job as completed lets the FinishIfDone below pass its test without a
            // copy having run. In kInstalling the counter is still behind the job count and that
            // call does nothing.
            m_completedJobs = m_jobs.Count();
            m_copiedBytes = installed ? m_totalBytes : 0;
        }
    }
    FinishIfDone();
    return m_state != kFailed;
}

void HdInstall::FinishIfDone()
{
    // The acquire load pairs with the release in CompleteJob, so the job results that Finish reads
    // are visible once the count is reached. With 3 jobs, 2 completions return here and the third
    // goes on.
    if (m_finished || m_completedJobs.load(std::memory_order_acquire) < m_jobs.Count())
        return;
    ScopedLock lock(m_lock);
    // Asked again under the lock, as another caller may have finished meanwhile. Finish takes
    // m_lock a second time on this thread, so the lock must allow re-entry.
    if (!m_finished)
    {
        m_finished = true;
        Finish();
    }
}

bool HdInstall::StartCopies()
{
    if (m_state == kInstalling)
    {
        m_startTicks = Timer::ReadTicks();
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        Rs_IoMgr* io = rows ? rows->GetIoMgr() : nullptr;
        // Every destination is set before the first copy can run.
        for (IOR_HdInstall* job : m_jobs)
        {
            char path[File::kMaxPath];
            if (CopyPath(job->source.CStr(), path))
                job->destination.Assign(path);
        }
        if (!io)
            Log::Get().Printf(kLogRsrc, kLogError, "hard-disk installation: the resource system is not started");
        for (IOR_HdInstall* job : m_jobs)
        {
            // Each job is either queued or abandoned: one left out would never be counted, and
            // FinishIfDone would wait for it for good.
            if (io && !job->destination.IsEmpty())
                io->SubmitInstall(job);
            else
                job->Abandon();
        }
        FinishIfDone();
    }
    return m_state != kFailed;
}

void HdInstall::AddCopiedBytes(u64 bytes)
{
    m_copiedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void HdInstall::CompleteJob()
{
    // Everything the job wrote is visible before it counts as completed.
    m_completedJobs.fetch_add(1, std::memory_order_release);
}

bool HdInstall::GetProgress(u64& copied, u64& total)
{
    // Runs first, so that the call which finds the last job completed already reports the end.
    FinishIfDone();
    copied = m_copiedBytes.load();
    total = m_totalBytes;
    return m_finished;
}

bool HdInstall::IsInstalling()
{
    u64 copied = 0;
    u64 total = 0;
    return !GetProgress(copied, total);
}

float HdInstall::GetCompletion()
{
    u64 copied = 0;
    u64 total = 0;
    // An installation that finished without copying is complete too.
    if (GetProgress(copied, total))
        return 1.0f;
    // The added ones avoid a division by zero when total is 0. With 499 of 999 bytes copied this
    // gives 500 / 1000 = 0.5.
    return float(double(copied + 1) / double(total + 1));
}

HdInstall::LookupResult HdInstall::Lookup(const char* path, char* out)
{
    // While copies run, this answers without touching the lock. The acquire makes the table filled
    // by Finish visible once the count is non-zero.
    if (m_finishedCount.load(std::memory_order_acquire) == 0)
        return kNotFinished;
    ScopedLock lock(m_lock);
    if (!m_installed.FindWith(path))
        return kNotPart;
    const int n = std::snprintf(out, File::kMaxPath, "%s%c%s", m_installedFolder.CStr(), '/', File::GetFileName(path));
    return n > 0 && n < int(File::kMaxPath) ? kInstalled : kNotPart;
}

// An empty job list passes. The copies are looked for in m_installFolder, so this has to run
// before Finish frees it.
bool HdInstall::VerifyCopies()
{
    for (const IOR_HdInstall* job : m_jobs)
    {
        char path[File::kMaxPath];
        if (!CopyPath(job->source.CStr(), path))
            return false;
        File* copy = File::Open(path, File::kAbsolute, File::kRead | File::kShareRead);
        const bool same = copy && copy->GetSize() == s64(job->size);
        delete copy;
        if (!same)
            return false;
    }
    return true;
}

void HdInstall::Finish()
{
    ScopedLock lock(m_lock);
    if (m_state == kInstalling || m_state == kAlreadyInstalled)
    {
        bool complete = true;
        // One failed job is enough: with 3 jobs and 1 false result, none of the sources is
        // recorded and reads stay with the source files.
        for (const IOR_HdInstall* job : m_jobs)
            complete &= job->result;
        // Only verified copies are read from: their sources enter the record of installed files.
        if (complete && VerifyCopies())
            for (const IOR_HdInstall* job : m_jobs)
                m_installed.Set(job->source, 1);
        else if (!m_jobs.IsEmpty())
            Log::Get().Printf(kLogRsrc, kLogWarning,
                              "hard-disk installation incomplete: files are read from the source");
    }
    // The checks above need the jobs and m_installFolder, so both go only now. m_installedFolder
    // stays, because Lookup builds the copy paths from it.
    DestroyJobs();
    m_installFolder.Free();
    ++m_finishedCount; // sequentially consistent: the record above is complete before lookups see it
}
