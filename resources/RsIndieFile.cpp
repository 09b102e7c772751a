/*
 * Presents one loose file as a mounted file with a single entry, so the methods here ignore the
 * entry number they get. The constructor interns the name and tests the path once; IsValid and
 * LockReader go by that stored answer. LockReader opens a new File for each call, and the caller
 * hands it back to UnlockReader, which deletes it.
 */
#include "resources/RsIndieFile.h"

#include "core/String.h"
#include "resources/File.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

RsIndieFile::RsIndieFile(const char* name, const RsTypeDescriptor* descriptor)
    : m_entryName(Rs_PathTable::Intern(name, descriptor).name), m_descriptor(descriptor)
{
    SetPath(name);
    char resolved[File::kMaxPath];
    // Tested only here: a file that appears or vanishes later does not change m_exists.
    m_exists = File::ResolvePath(name, resolved, File::kDataRoot) != nullptr;
}

RsIndieFile::~RsIndieFile()
{
    // A later lookup of the name then finds no file and mounts a new one.
    if (IsRegistered())
    {
        ScopedLock lock(Rs_NameIndex::GetLock());
        // The index holds the address as an RsFile pointer, so the same cast is needed to compare.
        // If the name now leads elsewhere, that entry stays.
        if (Rs_NameIndex::Find(m_entryName, m_descriptor) == uptr(static_cast<RsFile*>(this)))
            Rs_NameIndex::Remove(m_entryName, m_descriptor);
    }
}

const char* RsIndieFile::GetEntryName(u32 entry)
{
    (void)entry;
    return m_entryName;
}

RsTypeDescriptor* RsIndieFile::GetEntryDescriptor(u32 entry)
{
    (void)entry;
    return const_cast<RsTypeDescriptor*>(m_descriptor);
}

File* RsIndieFile::LockReader(bool asynchronous, u32 device, String* error)
{
    (void)device;
    if (!m_path || m_path[0] == 0 || !m_exists)
    {
        if (error)
            error->Assign("Missing");
        return nullptr;
    }
    File* file =
        File::Open(m_path, File::kDataRoot, asynchronous ? (File::kAsync | File::kShareRead) : u32(File::kShareRead));
    // A file that was there at mounting can still fail to open.
    if (!file && error)
        error->Assign("Error opening");
    return file;
}

void RsIndieFile::UnlockReader(File* reader, u32 device)
{
    (void)device;
    delete reader;
}

RsEntryLocation RsIndieFile::GetEntryLocation(u32 entry)
{
    (void)entry;
    return RsEntryLocation{0, -1, 0, -1};
}

bool RsIndieFile::ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                            u32 storedSize, u32 headerSize, u32 flags, String* error)
{
    (void)firstBytes, (void)descriptor, (void)entry, (void)headerSize, (void)flags, (void)error;
    info.compression = 1;
    info.loadedSize = storedSize;
    info.storedSize = storedSize;
    info.tailSize = 0;
    return true;
}

bool RsIndieFile::Refresh()
{
    return ReserveSingleRow(m_descriptor);
}
