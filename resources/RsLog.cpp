/*
 * Collects resource rows and three kinds of events in memory and writes them out in blocks. The
 * Add functions append to the current one of two sets of lists; WriteBlock writes that set and
 * empties it, and Swap changes which set is current. In the one shared Recorder, armLock keeps
 * Start, Swap and Stop apart, while writeLock guards the lists, the counters and the armed flag.
 * Where both are taken, armLock comes first. Stop calls Swap while holding armLock, so that lock
 * must let its own thread enter again.
 */
#include "resources/RsLog.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/String.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsFile.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_InstanceMgr.h"

#include <new>

namespace
{
constexpr u32 kOpenFlags = 0x9300;
// PutU16 keeps the low 16 bits, so a list of 65536 entries would be written with the count 0.
constexpr u32 kMaxBlockEntries = 0xFFFF; // counts are 16-bit

struct EventA
{
    u8 first;
    u32 value;
    u8 last;
};

struct EventB
{
    u32 value;
    String text;
};

struct EventC
{
    u32 first;
    u32 second;
};

struct Lists
{
    Array<u32> resources{MemoryTag::RsrcSystem};
    Array<EventA> a{MemoryTag::RsrcSystem};
    Array<EventB> b{MemoryTag::RsrcSystem};
    Array<EventC> c{MemoryTag::RsrcSystem};

    bool IsEmpty() const { return resources.IsEmpty() && a.IsEmpty() && b.IsEmpty() && c.IsEmpty(); }
    void Reserve()
    {
        a.Reserve(8192);
        b.Reserve(32);
        resources.Reserve(1024);
        c.Reserve(1024);
    }
    void Empty()
    {
        resources.Resize(0);
        a.Resize(0);
        b.Resize(0); // frees the strings
        c.Resize(0);
    }
    void Free()
    {
        resources.Free();
        a.Free();
        b.Free();
        c.Free();
    }
};

struct Recorder
{
    CriticalSection armLock;
    CriticalSection writeLock;
    bool armed = false;
    File* file = nullptr;
    EndianFile* out = nullptr;
    Lists lists[2];
    u32 current = 0;
    u64 total = 0;
    u32 counter = 0;
    u32 dropped = 0;

    ~Recorder()
    {
        RsLog::Stop();
        for (Lists& l : lists)
            l.Free();
    }
};

Recorder& Get()
{
    static Recorder recorder;
    return recorder;
}

void PutU16(EndianFile& out, u32 value)
{
    const u8 bytes[2] = {u8(value), u8(value >> 8)};
    out.GetFile()->Write(bytes, 2);
}

void PutU8(EndianFile& out, u8 value)
{
    out.GetFile()->Write(&value, 1);
}

// Walks every row once so that the table is touched while arming; records nothing.
void VisitRow(void*, const RsTypeDescriptor*, void*, RsFile*, u32) {}

// Under the writing lock.
void WriteBlock(Recorder& r)
{
    Lists& l = r.lists[r.current];
    // Tested before out is used, which is null while disarmed. Empty lists write no block at all,
    // not one with four zero counts.
    if (!r.armed || l.IsEmpty())
        return;
    EndianFile& out = *r.out;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();

    PutU16(out, l.resources.Count());
    for (u32 row : l.resources)
    {
        out.WriteU32(row);
        // Only the row number was recorded; type and name are looked up now, so they are the ones
        // the row has at writing time, not when it was added.
        const RsTypeDescriptor* type = rows ? rows->GetDescriptor(row) : nullptr;
        out.WriteString(type ? type->typeName : nullptr);
        const char* name = rows ? rows->GetResourceName(row) : nullptr;
        out.WriteString(name ? name : "(Anonymous)");
        out.WriteString(type && type->extension ? type->extension : "");
    }

    PutU16(out, l.a.Count());
    for (const EventA& e : l.a)
        PutU8(out, e.first);
    for (const EventA& e : l.a)
        out.WriteU32(e.value);
    for (const EventA& e : l.a)
        PutU8(out, e.last);

    PutU16(out, l.b.Count());
    for (const EventB& e : l.b)
    {
        out.WriteU32(e.value);
        out.WriteString(e.text.CStr());
    }

    PutU16(out, l.c.Count());
    for (const EventC& e : l.c)
    {
        out.WriteU32(e.first);
        out.WriteU32(e.second);
    }
    l.Empty();
    r.file->Flush();
}

// Whether one more entry fits a block; counts the ones that do not.
template <class T>
bool Room(Recorder& r, const Array<T>& list)
{
    // An entry is refused once the list holds 65535, so the count fits 16 bits. The caller holds
    // writeLock, which also guards dropped.
    if (list.Count() < kMaxBlockEntries)
        return true;
    ++r.dropped;
    return false;
}
} // namespace

bool RsLog::Start(const char* path, bool namedByUser)
{
    Recorder& r = Get();
    ScopedLock arm(r.armLock);
    if (r.armed)
        return false;
    const bool absolute = namedByUser && path != nullptr && File::IsAbsolutePath(path);
    File* file = File::Open(path, absolute ? File::kAbsolute : File::kWriteRoot, kOpenFlags);
    if (!file)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Resource log %s cannot be opened", path);
        return false;
    }
    // Set without writeLock: while armed is false no other function touches file or out. For the
    // same reason armed is set only after both are ready.
    r.file = file;
    r.out = new (Memory::Alloc(sizeof(EndianFile), MemoryTag::RsrcSystem)) EndianFile(file, false);
    r.lists[r.current ^ 1].Reserve();
    {
        ScopedLock write(r.writeLock);
        r.armed = true;
    }
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->ForEachRow(nullptr, &VisitRow, nullptr, false);
    return true;
}

void RsLog::Flush()
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    WriteBlock(r);
}

void RsLog::Swap()
{
    Recorder& r = Get();
    ScopedLock arm(r.armLock);
    ScopedLock write(r.writeLock);
    // Must come before the exchange, as WriteBlock writes only the current set. While disarmed it
    // writes nothing, yet the sets are still exchanged.
    WriteBlock(r);
    r.current ^= 1;
    r.lists[r.current ^ 1].Reserve();
    // With total 10 and counter 5 this leaves 15 and 0, so no event is counted twice.
    r.total += r.counter;
    r.counter = 0;
}

void RsLog::Stop()
{
    Recorder& r = Get();
    ScopedLock arm(r.armLock);
    if (!r.armed)
        return;
    // The first flush writes the current set; the swap then makes the other set current so that
    // the last flush can write what it holds.
    Flush();
    Swap();
    Flush();
    ScopedLock write(r.writeLock);
    // The EndianFile writes through file, so it goes first. It was built in place in memory from
    // Memory::Alloc, hence the explicit destructor call and Memory::Free.
    r.out->~EndianFile();
    Memory::Free(r.out);
    r.out = nullptr;
    delete r.file;
    r.file = nullptr;
    r.armed = false;
    if (r.dropped != 0)
        Log::Get().Printf(kLogRsrc, kLogWarning, "Resource log: %u entries did not fit their blocks", r.dropped);
    r.dropped = 0;
}

bool RsLog::IsArmed()
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    return r.armed;
}

void RsLog::AddResource(u32 row)
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    // The armed flag is tested first, so rows that arrive while disarmed are not counted as
    // dropped.
    if (r.armed && Room(r, r.lists[r.current].resources))
        r.lists[r.current].resources.Add(row);
}

void RsLog::AddEventA(u8 first, u32 value, u8 last)
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    if (r.armed && Room(r, r.lists[r.current].a))
    {
        r.lists[r.current].a.Add(EventA{first, value, last});
        // Counts only A events that were stored; dropped ones and the other kinds leave it alone.
        ++r.counter;
    }
}

void RsLog::AddEventB(u32 value, const char* text)
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    if (r.armed && Room(r, r.lists[r.current].b))
        r.lists[r.current].b.Add(EventB{value, String(text ? text : "")});
}

void RsLog::AddEventC(u32 first, u32 second)
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    if (r.armed && Room(r, r.lists[r.current].c))
        r.lists[r.current].c.Add(EventC{first, second});
}

u32 RsLog::GetCounter()
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    return r.counter;
}

u64 RsLog::GetTotal()
{
    Recorder& r = Get();
    ScopedLock write(r.writeLock);
    return r.total;
}
