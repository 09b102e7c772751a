#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"

#include <atomic>

class String;
struct RsTypeDescriptor;

// One group of resources loaded, held and released together: runs of indexes into the global
// resource list of every loaded clump list, each run (first << 8) | count with count 1..255.
struct Clump
{
    char* name;  // heap copy for a clump known by name, else null
    u32 handle;  // the resource the clump belongs to, or the null handle for a named clump
    Array<u32> runs;
    u32 count;   // the sum of the run counts
    u8 resolved; // the handles of its resources were looked up

    // The handle of the index-th resource, walking the runs; the null handle past the count.
    // Call under the clump lock.
    u32 GetResource(u32 index) const;
    // Whether a resource of the same row is in the clump. Call under the clump lock.
    bool Contains(u32 handle) const;
};

// The process-wide clump tables, filled from clump list files. Clump lists name their
// resources by (name, type); with "primeClumps" on the names are resolved while a list is read,
// otherwise the first time a clump is found.
namespace Clumps
{
// Guards the lists, the tables and the records. Taken before the name-index and row locks.
CriticalSection& GetLock();

// Reads one clump list from the Blob resource and merges it into the global tables. Records
// and runs that point outside the list's tables are skipped and counted; a list cut short is
// refused as a whole. Answers the number of records and runs skipped, or -1 when the list
// could not be read.
s32 LoadList(u32 blobHandle);
// The same over a list's bytes; nothing of them is kept. listName names the list in log lines.
s32 LoadListData(const u8* data, u32 size, const char* listName);

// The clump registered under the name (ignoring case, '\' equal to '/') or for the resource
// handle, its handles resolved; null when unknown. The pointer stays valid until the next list
// loads; call under the clump lock.
const Clump* FindByName(const char* name);
const Clump* FindByHandle(u32 handle);

// The global resource list (one handle per distinct resource of every loaded list).
u32 GetResourceCount();
u32 GetGlobalHandle(u32 index);

// Reads reflected text holding a list of strings, each "name:Type", into the names and the
// registered types they name, in order; strings beginning with '*' and strings without a
// registered type are left out.
void ReadTypedNames(const char* text, Array<String>& names, Array<const RsTypeDescriptor*>& types);

// Frees every record and empties the lists (application shut-down).
void Clear();
} // namespace Clumps

// Registers a clump list by name (a Blob resource) and loads it once: a name already seen is
// ignored. With UsePackfiles on, primeClumps is switched on first. Answers as Clumps::LoadList,
// 0 for a name seen before.
s32 Rs_LoadClumpList(const char* name);

// A counted reference to a clump and to extra resources of its own. The first reference adds
// one reference to every resource, the last one takes them away again (unloading what nobody
// else wants). Safe to count from several threads.
class ClumpRef final
{
public:
    // Null when no clump is registered for the handle or the name.
    static ClumpRef* Create(u32 handle);
    static ClumpRef* CreateByName(const char* name);
    // An empty reference with a copy of the name and no clump.
    static ClumpRef* InitNamed(const char* name);
    // The reference a cutscene builds from the text of its resource list: a list of strings,
    // each "name:Type"; strings beginning with '*' and strings of no registered type are
    // ignored. Named "cutscene"; its extras are the handles in the order of the text.
    static ClumpRef* LoadCutsceneClump(const char* text);

    ClumpRef(const ClumpRef&) = delete;
    ClumpRef& operator=(const ClumpRef&) = delete;

    // Adds one extra resource; true when the clump or the extras hold it already (nothing
    // changes then). A value that is not a handle is ignored (false).
    bool AddResource(u32 handle);
    // Adds every resource of this reference (the clump's, then the extras) to other.
    void AddAllTo(ClumpRef& other) const;
    bool Contains(u32 handle) const;
    // Changes the count; the first reference adds one to every resource, the last takes it away
    // and answers the number of unloads started (0 otherwise).
    u32 AddRef(s32 delta);

    // Requests every resource at the level's priority (0..3: 10, 100, 500, 1000) without
    // waiting, unless it is wanted already at that level or above.
    void Load(u32 level);
    // The same, skipping resources of types that are optional and unloadable.
    void Preload(u32 level);
    // Requests everything at blocking priority and waits until each load has ended.
    void LoadNow();
    // Every resource holds a real instance and is in use; AllLoaded ignores optional types.
    bool IsLoaded() const;
    bool AllLoaded() const;

    // Drops the remaining count and frees the reference.
    void Destroy();

    const char* GetName() const { return m_name; }
    u32 GetHandle() const { return m_handle; }
    u32 GetCount() const { return m_count; }
    s32 GetReferences() const { return m_references.load(std::memory_order_relaxed); }
    // Every resource handle of the reference: the clump's in run order, then the extras.
    void CollectHandles(Array<u32>& handles) const;

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    ClumpRef() = default;
    ~ClumpRef();
    void RequestAll(u32 level, bool preload);

    std::atomic<s32> m_references{0};
    char* m_name = nullptr;
    u32 m_handle;
    Array<u32> m_extras; // sorted by row
    s32 m_clump = -1;    // the record's index, -1 for none
    u32 m_count = 0;     // the clump's resources plus the extras
};
