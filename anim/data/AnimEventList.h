#pragma once

#include "anim/data/AnimEvent.h"
#include "core/Array.h"
#include "core/HashTable.h"
#include "reflection/RsRef.h"

struct AnimResource;

// Events for many clips at once, sorted by clip and time, with a look-up from a clip to its first
// entry. Registered lists are merged into one process-wide table (which owns no event) that playback
// asks for the events of its clip in each stretch of played time. Registration runs on the main
// thread at start-up; queries only read.
//
// A list is a reflected resource: its text names each entry's clip by resource name, and the
// table finds an entry by its clip's resource row, whether or not the clip is loaded. Its stored form is the sorted entries and
// the look-up from each clip handle to its first entry; playback, which holds loaded clips, asks
// through a second index by loaded clip.
class AnimEventList final : public RTTIObject
{
    QUILL_RTTI(AnimEventList)
public:
    struct EventData : AnimEventKey
    {
        static constexpr const char* ClassName() { return "AnimEventList::EventData"; }
        static const AttributeArray& GetAttributes();
        static void DeclareAttributes(AttributeArray& list);

        RsWeakRef<AnimResource> Anim;
        // The loaded clip of an entry made in memory, which names none by handle.
        const AnimResource* anim = nullptr;
    };

    using EventLut = HashTable<RsWeakRef<AnimResource>, s32>;

    AnimEventList() = default;
    // A registered list takes its entries out of the table first.
    ~AnimEventList() override;
    AnimEventList(const AnimEventList&) = delete;
    AnimEventList& operator=(const AnimEventList&) = delete;

    // Entries without an event or naming no clip (neither loaded nor by handle) are dropped; the rest sorted by clip,
    // then time. A list owns the events of its entries: an event dropped here, or no longer among
    // its entries, is deleted. The process-wide table owns none.
    void SetEvents(const Array<EventData>& entries);
    // Appends the clip's events with start <= time < end, in time order. A loaded clip is found by
    // its resource row, so its events outlive an unload and a load again.
    void QueryTable(Array<AnimEvent*>& out, const AnimResource* anim, float start, float end) const;
    const Array<EventData>& GetEvents() const { return m_sorted; }
    // The index of the clip's first entry, or -1.
    s32 FindFirstEntry(const RsWeakRef<AnimResource>& anim) const;
    const EventLut& GetEventLut() const { return m_eventLut; }

    // Merges a list into the table once; the stamp rises with each new list. No clip is loaded or
    // waited for: an entry acts once its clip plays.
    static void Register(AnimEventList* list);
    // Appends the list's entries to the table's and sorts them in.
    static void MergeIntoTable(const AnimEventList& list);
    // Resolves the list resource (waiting for it) and registers it; nothing when it does not load.
    static void Register(RsRef<AnimEventList> handle);
    // Registers the list resource of that name, when the mounted data has one.
    static void RegisterByName(const char* name);
    static const AnimEventList& Table();
    static u32 GetRegistryStamp();
    // Forgets every registered list (shut-down and tests).
    static void ResetRegistry();

    static void RegisterResourceType();
    static void DeclareAttributes(AttributeArray& list);

private:
    struct Lookup
    {
        u64 key; // the clip's row, or its address for a clip without one
        u32 first;
    };

    Array<EventData> CopyEvents() const { return m_sorted; }
    void SetEventsAttr(const Array<EventData>& entries) { SetEvents(entries); }
    EventLut CopyEventLut() const { return m_eventLut; }
    // Keys that name no clip are dropped with a log line; the entries rebuild the table later.
    void SetEventLutAttr(const EventLut& lut);
    void RebuildLookups();
    // Takes the list's entries out of the table (searching from its end) and re-indexes it.
    static void RemoveFromTable(const AnimEventList& list);
    static AnimEventList* MakeTable();

    EventLut m_eventLut{MemoryTag::AnimData};
    Array<EventData> m_sorted{MemoryTag::AnimData};
    Array<Lookup> m_lookup{MemoryTag::AnimData}; // ascending by clip key
    bool m_ownsEvents = true;
};
