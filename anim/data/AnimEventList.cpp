#include "anim/data/AnimEventList.h"

#include <algorithm>

namespace
{
struct EventRegistry
{
    AnimEventList* table = nullptr;
    Array<AnimEventList*> lists{MemoryTag::AnimData};
    u32 stamp = 0;
};

EventRegistry& Registry()
{
    static EventRegistry s_registry;
    return s_registry;
}

bool EntryBefore(const AnimEventList::EventData& a, const AnimEventList::EventData& b)
{
    if (a.anim != b.anim)
        return a.anim < b.anim;
    return a.key.Time < b.key.Time;
}
} // namespace

AnimEventList::~AnimEventList()
{
    if (m_ownsEvents)
        for (EventData& e : m_sorted)
            delete e.key.Event;
}

void AnimEventList::SetEvents(const Array<EventData>& entries)
{
    m_sorted.Resize(0);
    for (const EventData& e : entries)
        if (e.anim)
            m_sorted.Add(e);
    std::stable_sort(m_sorted.begin(), m_sorted.end(), EntryBefore);
    m_lookup.Resize(0);
    for (u32 i = 0; i < m_sorted.Count(); ++i)
        if (i == 0 || m_sorted[i].anim != m_sorted[i - 1].anim)
            m_lookup.Add({m_sorted[i].anim, i});
    m_sorted.SetCapacity(m_sorted.Count());
}

void AnimEventList::QueryTable(Array<AnimEvent*>& out, const AnimResource* anim, float start, float end) const
{
    const Lookup* found = std::lower_bound(m_lookup.begin(), m_lookup.end(), anim,
                                           [](const Lookup& l, const AnimResource* a) { return l.anim < a; });
    if (found == m_lookup.end() || found->anim != anim)
        return;
    for (u32 i = found->first; i < m_sorted.Count() && m_sorted[i].anim == anim; ++i)
    {
        const float t = m_sorted[i].key.Time;
        if (t >= end)
            break;
        if (t >= start)
            out.Add(m_sorted[i].key.Event);
    }
}

void AnimEventList::Register(AnimEventList* list)
{
    EventRegistry& r = Registry();
    if (!list || r.lists.Find(list) >= 0)
        return;
    if (!r.table)
    {
        r.table = new AnimEventList;
        r.table->m_ownsEvents = false;
    }
    r.lists.Add(list);
    Array<EventData> merged(r.table->m_sorted);
    merged.AppendRange(list->m_sorted.Data(), list->m_sorted.Count());
    r.table->SetEvents(merged);
    ++r.stamp;
}

const AnimEventList& AnimEventList::Table()
{
    EventRegistry& r = Registry();
    if (!r.table)
    {
        r.table = new AnimEventList;
        r.table->m_ownsEvents = false;
    }
    return *r.table;
}

u32 AnimEventList::GetRegistryStamp() { return Registry().stamp; }

void AnimEventList::ResetRegistry()
{
    EventRegistry& r = Registry();
    delete r.table;
    r.table = nullptr;
    r.lists.Resize(0);
}
