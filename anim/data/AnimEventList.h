#pragma once

#include "anim/data/AnimEvent.h"
#include "core/Array.h"

struct AnimResource;

// Events for many clips at once, sorted by clip and time, with a look-up from a clip to its first
// entry. Registered lists are merged into one process-wide table (which owns no event) that playback
// asks for the events of its clip in each stretch of played time. Registration runs on the main
// thread at start-up; queries only read.
class AnimEventList final
{
public:
    struct EventData
    {
        AnimEventKey key;
        const AnimResource* anim = nullptr;
    };

    AnimEventList() = default;
    ~AnimEventList();
    AnimEventList(const AnimEventList&) = delete;
    AnimEventList& operator=(const AnimEventList&) = delete;

    // Entries without a clip are dropped; the rest sorted by clip, then time. A list owns the
    // events of its entries; the process-wide table owns none.
    void SetEvents(const Array<EventData>& entries);
    // Appends the clip's events with start <= time < end, in time order.
    void QueryTable(Array<AnimEvent*>& out, const AnimResource* anim, float start, float end) const;
    const Array<EventData>& GetEvents() const { return m_sorted; }

    // Merges a list into the table once; the stamp rises with each new list.
    static void Register(AnimEventList* list);
    static const AnimEventList& Table();
    static u32 GetRegistryStamp();
    // Forgets every registered list (shut-down and tests).
    static void ResetRegistry();

private:
    struct Lookup
    {
        const AnimResource* anim;
        u32 first;
    };

    Array<EventData> m_sorted{MemoryTag::AnimData};
    Array<Lookup> m_lookup{MemoryTag::AnimData}; // ascending by clip
    bool m_ownsEvents = true;
};
