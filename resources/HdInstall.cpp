#include "resources/HdInstall.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "resources/File.h"

#include <cstdio>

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
    RTTIObject* slot = &manifest;
    const bool ok = RTTIObject::CreateFromStream(stream, slot, StaticType()) && !stream.HasErrors();
    if (!ok)
        Log::Get().Printf(kLogRsrc, kLogError, "%s: not an install manifest", kManifestPath);
    return ok;
}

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

HdInstall& HdInstall::Get()
{
    static HdInstall s_install;
    return s_install;
}

void HdInstall::Reset()
{
    ScopedLock lock(m_lock);
    m_state = kIdle;
    m_finished = false;
    m_jobs.Free();
    m_totalKilobytes = 0;
    m_totalBytes = 0;
    m_finishedCount = 0;
    m_installed.Clear();
    m_completedJobs = 0;
    m_copiedBytes = 0;
}

void HdInstall::AddJob(const char* path)
{
    File* source = File::Open(path, File::kDataRoot, File::kRead | File::kShareRead);
    if (!source)
        return;
    Job job{String(MemoryTag::RsrcSystem), source->GetScheduleKey(), u32(source->GetSize()), false, false};
    delete source;
    job.source.Assign(path);
    ScopedLock lock(m_lock);
    m_totalBytes += job.size;
    m_totalKilobytes += (job.size + 1023) >> 10;
    m_jobs.Add(static_cast<Job&&>(job));
}

void HdInstall::Prepare()
{
    InstallManifest* manifest = static_cast<InstallManifest*>(InstallManifest::StaticType()->CreateInstance());
    if (!manifest)
        return;
    if (InstallManifest::Read(*manifest))
    {
        char path[File::kMaxPath];
        for (const String& name : manifest->Packfiles)
            if (std::snprintf(path, sizeof(path), "%s/%s.~p", Rs_GetDataRoot(3), name.CStr()) < int(sizeof(path)))
                AddJob(path);
        for (const String& name : manifest->SoundBanks)
            if (std::snprintf(path, sizeof(path), "%s/Audio/SoundBanks/%s.fsb", Rs_GetDataRoot(0), name.CStr()) <
                int(sizeof(path)))
                AddJob(path);
    }
    manifest->~InstallManifest();
    Memory::Free(manifest);
}

bool HdInstall::Begin()
{
    {
        ScopedLock lock(m_lock);
        m_startTicks = Timer::ReadTicks();
        // Nothing chooses an install folder, so the installation never starts copying: every
        // job is done without a copy.
        m_state = kNotInstalling;
        for (Job& job : m_jobs)
        {
            job.done = true;
            job.complete = false;
        }
        m_completedJobs = m_jobs.Count();
        m_copiedBytes = 0;
    }
    if (!m_finished && m_completedJobs.load() >= m_jobs.Count())
    {
        m_finished = true;
        Finish();
    }
    return m_state != kFailed;
}

bool HdInstall::StartCopies()
{
    if (m_state == kInstalling)
    {
        // The copy pass runs on the input/output threads, which this build does not give
        // installation jobs: the jobs are left to the next session.
        Log::Get().Printf(kLogRsrc, kLogWarning, "hard-disk installation: copying is not available");
    }
    return m_state != kFailed;
}

bool HdInstall::GetProgress(u64& copied, u64& total)
{
    copied = m_copiedBytes.load();
    total = m_totalBytes;
    if (!m_finished && m_completedJobs.load() >= m_jobs.Count())
    {
        ScopedLock lock(m_lock);
        if (!m_finished)
        {
            m_finished = true;
            Finish();
        }
    }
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
    const bool finished = GetProgress(copied, total);
    if (finished || total == 0)
        return 1.0f;
    return float(double(copied) / double(total));
}

HdInstall::LookupResult HdInstall::Lookup(const char* path, char* out)
{
    if (m_finishedCount.load() == 0)
        return kNotFinished;
    ScopedLock lock(m_lock);
    if (!m_installed.FindWith(path))
        return kNotPart;
    std::snprintf(out, File::kMaxPath, "%s%c%s", m_installedFolder.CStr(), '/', File::GetFileName(path));
    return kInstalled;
}

bool HdInstall::VerifyCopies()
{
    for (const Job& job : m_jobs)
    {
        char path[File::kMaxPath];
        std::snprintf(path, sizeof(path), "%s/%s", m_installFolder.CStr(), File::GetFileName(job.source.CStr()));
        File* copy = File::Open(path, File::kAbsolute, File::kRead | File::kShareRead);
        const bool same = copy && copy->GetSize() == s64(job.size);
        delete copy;
        if (!same)
            return false;
    }
    return true;
}

void HdInstall::Finish()
{
    ScopedLock lock(m_lock);
    if (m_state == kInstalling)
    {
        bool complete = true;
        for (const Job& job : m_jobs)
            complete &= job.complete;
        // Only verified copies are read from: their sources enter the record of installed files.
        if (complete && VerifyCopies())
            for (const Job& job : m_jobs)
                m_installed.Set(job.source, 1);
    }
    m_jobs.Free();
    m_installFolder.Free();
    std::atomic_thread_fence(std::memory_order_release);
    ++m_finishedCount;
}
