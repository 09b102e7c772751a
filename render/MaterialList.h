#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <atomic>

// An interned, reference-counted list of material handles: equal handle sequences (compared by
// row, the low four bits of each handle ignored) share one list for the whole program, so the
// render side can keep per-list state (residency, texture streaming) once for every instance
// that draws it.
//
// The cache holds no reference: a list whose count dropped to 0 stays findable until a purge,
// which runs before every 51st new list. Holders drop their reference with Release at any time,
// from any thread; interning and purging take the cache lock.
struct MaterialList
{
    static constexpr u32 kNoHandle = 0xFFFFFFF0u;

    // Handles in order; the storage is the block right after this header.
    Array<u32> handles;
    // Written by the frame build on the main thread and by the render thread, whose static instance
    // lists add their instances while it prepares an earlier frame, and whose streaming pass reads
    // that frame's requests: relaxed atomics, since each value is only a hint.
    std::atomic<u32> streamingStamp{0};
    std::atomic<u32> streamingFlags{0};
    std::atomic<float> wantedSizes[2] = {3.4028235e38f, 3.4028235e38f};
    std::atomic<s32> refCount{1};
    u32 requestedSizes[2] = {0, 0};
    // Set when every material and diffuse texture was found loaded: read by the frame build on the
    // main thread, cleared and set again by the render thread's streaming pass.
    std::atomic<u8> allReady{0};
    // Whether a material of the list draws blended, known once every material was found loaded
    // (0 not yet, 1 no, 2 yes); loaded materials do not change, so it is found once.
    std::atomic<u8> transparency{0};

    // A material of the list draws blended (shader class 1 or 2, or class 0 with blend mode 4 or
    // above or the transparent flag); the materials not loaded yet count as opaque.
    bool IsTransparent()
    {
        const u8 known = transparency.load(std::memory_order_relaxed);
        return known != 0 ? known == 2 : FindTransparency();
    }

    // A list for `count` handles with one reference for the caller; null when the list's block
    // could not be had (the out-of-memory callback has run).
    static MaterialList* Intern(const u32* handles, u32 count);
    // IsTransparent's look at the materials, remembered once they are all loaded.
    bool FindTransparency();
    static MaterialList* Intern(const Array<u32>& handles) { return Intern(handles.Data(), handles.Count()); }

    // One override: `from` (matched by row) draws as `to`. Sorted by the row of `from`.
    struct Override
    {
        u32 from;
        u32 to;
    };
    // Interns the handles with each one replaced by its override, stores the result in `slot`
    // and drops one reference on the list the slot held. When the new list cannot be made the
    // slot keeps its list and false is answered.
    static bool Remap(MaterialList*& slot, const u32* handles, u32 count, const Override* overrides, u32 overrideCount);

    // The interned empty list (the cache keeps one reference for the program's life).
    static MaterialList* Empty();

    // Frees every list whose count is 0.
    static void Purge();
    // Frees every list whatever its count and starts a new empty cache (program exit, tests).
    static void ShutdownCache();
    // Lists the cache holds, referenced or not.
    static u32 CachedCount();

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() { refCount.fetch_sub(1, std::memory_order_acq_rel); }
    bool HoldsMaterials() const { return handles.Count() != 0; }

    // h = 2166136261, then h = h * 16777619 + (handle >> 4) per handle, in 32 bits.
    static u32 Hash(const u32* handles, u32 count);
};
