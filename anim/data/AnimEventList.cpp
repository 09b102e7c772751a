#include "anim/data/AnimEventList.h"

#include "anim/data/AnimResource.h"
#include "core/Log.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <atomic>
#include <vector>

QUILL_RTTI_DEFINE(AnimEventList, RTTIObject, MemoryTag::AnimData, RTTICreate<AnimEventList>,
                  &AnimEventList::DeclareAttributes, nullptr)
QUILL_RECORD_DEFINE(AnimEventList::EventData, &AnimEventList::EventData::DeclareAttributes)

namespace
{
struct EventRegistry
{
    // Readers on the task pool's workers may be the first to ask for the table, several at once: it is
    // published with one compare-exchange so that every caller sees the same one.
    std::atomic<AnimEventList*> table{nullptr};
    Array<AnimEventList*> lists{MemoryTag::AnimData};
    u32 stamp = 0;
};

EventRegistry& Registry()
{
    static EventRegistry s_registry;
    return s_registry;
}

RsObjectManager<AnimEventList> s_eventListManager(MemoryTag::AnimData);

// An entry is kept when it has an event (a kind the reader did not know leaves none) and a clip.
bool EventListKeeps(const AnimEventList::EventData& e)
{
    return e.Event != nullptr && (e.anim != nullptr || e.Anim.IsValid());
}

// Where an entry's clip sorts and is looked up: by its resource row when the entry names the clip
// by handle, so that a clip unloaded and loaded again (at another address) keeps its events; by
// the clip's address only for a clip made in memory, which has no row.
u64 ClipKey(const AnimEventList::EventData& e)
{
    return e.Anim.IsValid() ? u64(e.Anim.GetRow()) : (u64(1) << 63) | u64(uptr(e.anim));
}

u64 ClipKey(const AnimResource* anim)
{
    return anim->row != AnimResource::kNoRow ? u64(anim->row) : (u64(1) << 63) | u64(uptr(anim));
}

// By clip, then by time.
bool EventListEntryBefore(const AnimEventList::EventData& a, const AnimEventList::EventData& b)
{
    const u64 ka = ClipKey(a);
    const u64 kb = ClipKey(b);
    if (ka != kb)
        return ka < kb;
    return a.Time < b.Time;
}

} // namespace

AnimEventList* AnimEventList::MakeTable()
{
    EventRegistry& r = Registry();
    AnimEventList* table = r.table.load(std::memory_order_acquire);
    if (table)
        return table;
    AnimEventList* made = new AnimEventList;
    made->m_ownsEvents = false; // the table only borrows the registered lists' events
    if (r.table.compare_exchange_strong(table, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    delete made; // another thread published first
    return table;
}

void AnimEventList::EventData::DeclareAttributes(AttributeArray& list)
{
    AnimEventKey::DeclareAttributes(list);
    list.Add(new ReferenceAttribute<RsWeakRef<AnimResource>>("Anim", false, QUILL_MEMBER_POSITION(EventData, Anim)));
}

void AnimEventList::DeclareAttributes(AttributeArray& list)
{
    // Events is the form people write; the stored form is _SortedEvents with _EventLUT. Both entry
    // attributes set the entries through SetEvents, which owns their events and re-indexes.
    Attribute* events = new AccessorAttribute<Array<EventData>, AnimEventList>(
        "Events", false, &AnimEventList::CopyEvents, &AnimEventList::SetEventsAttr);
    events->ClearFlags(kAttrWritten);
    list.Add(events);
    list.Add(new AccessorAttribute<EventLut, AnimEventList>("_EventLUT", false, &AnimEventList::CopyEventLut,
                                                            &AnimEventList::SetEventLutAttr));
    list.Add(new AccessorAttribute<Array<EventData>, AnimEventList>("_SortedEvents", false, &AnimEventList::CopyEvents,
                                                                    &AnimEventList::SetEventsAttr));
}

AnimEventList::~AnimEventList()
{
    EventRegistry& r = Registry();
    const s32 registered = r.lists.Find(this);
    if (registered >= 0)
    {
        r.lists.RemoveAt(u32(registered));
        RemoveFromTable(*this);
    }
    if (m_ownsEvents)
        for (EventData& e : m_sorted)
            delete e.Event;
}

void AnimEventList::RemoveFromTable(const AnimEventList& list)
{
    AnimEventList* table = Registry().table.load(std::memory_order_acquire);
    if (table == nullptr || table == &list)
        return;
    for (const EventData& e : list.m_sorted)
        for (u32 i = table->m_sorted.Count(); i-- > 0;)
            if (table->m_sorted[i].Event == e.Event)
            {
                table->m_sorted.RemoveAt(i);
                break;
            }
    // The look-ups pointed at entries that have moved down.
    table->RebuildLookups();
}

void AnimEventList::SetEventLutAttr(const EventLut& lut)
{
    m_eventLut.Clear();
    for (const auto& entry : lut)
    {
        if (!entry.key.IsValid())
        {
            Log::Get().Printf(kLogAnim, kLogWarning, "AnimEventList: _EventLUT names a clip that does not exist");
            continue;
        }
        m_eventLut.Set(entry.key, entry.value);
    }
}

s32 AnimEventList::FindFirstEntry(const RsWeakRef<AnimResource>& anim) const
{
    const s32* first = m_eventLut.Find(anim);
    return first && *first >= 0 && u32(*first) < m_sorted.Count() ? *first : -1;
}

void AnimEventList::SetEvents(const Array<EventData>& entries)
{
    std::vector<AnimEvent*> kept;
    if (m_ownsEvents)
    {
        for (const EventData& e : entries)
            if (EventListKeeps(e))
                kept.push_back(e.Event);
        std::sort(kept.begin(), kept.end());
        const auto isKept = [&kept](AnimEvent* event) { return std::binary_search(kept.begin(), kept.end(), event); };
        // Events this list held that the new entries drop go now, and so do dropped new ones.
        for (EventData& e : m_sorted)
            if (e.Event && !isKept(e.Event))
                delete e.Event;
        for (const EventData& e : entries)
            if (e.Event && !EventListKeeps(e) && !isKept(e.Event))
                delete e.Event;
    }
    Array<EventData> sorted(MemoryTag::AnimData);
    for (const EventData& e : entries)
        if (EventListKeeps(e))
            sorted.Add(e);
    std::stable_sort(sorted.begin(), sorted.end(), EventListEntryBefore);
    m_sorted = sorted;
    RebuildLookups();
    m_sorted.SetCapacity(m_sorted.Count());
}

void AnimEventList::RebuildLookups()
{
    m_lookup.Resize(0);
    m_eventLut.Clear();
    for (u32 i = 0; i < m_sorted.Count(); ++i)
    {
        const EventData& e = m_sorted[i];
        const u64 key = ClipKey(e);
        if (i == 0 || key != ClipKey(m_sorted[i - 1]))
            m_lookup.Add({key, i});
        if (e.Anim.IsValid() && m_eventLut.Find(e.Anim) == nullptr)
            m_eventLut.Set(e.Anim, s32(i));
    }
}

void AnimEventList::QueryTable(Array<AnimEvent*>& out, const AnimResource* anim, float start, float end) const
{
    if (anim == nullptr)
        return;
    const u64 key = ClipKey(anim);
    const Lookup* found =
        std::lower_bound(m_lookup.begin(), m_lookup.end(), key, [](const Lookup& l, u64 k) { return l.key < k; });
    if (found == m_lookup.end() || found->key != key)
        return;
    for (u32 i = found->first; i < m_sorted.Count() && ClipKey(m_sorted[i]) == key; ++i)
    {
        const float t = m_sorted[i].Time;
        if (t >= end)
            break;
        if (t >= start)
            out.Add(m_sorted[i].Event);
    }
}

void AnimEventList::Register(AnimEventList* list)
{
    EventRegistry& r = Registry();
    if (!list || r.lists.Find(list) >= 0)
        return;
    r.lists.Add(list);
    MergeIntoTable(*list);
    ++r.stamp;
}

void AnimEventList::MergeIntoTable(const AnimEventList& list)
{
    AnimEventList* table = MakeTable();
    Array<EventData> merged(MemoryTag::AnimData);
    merged.Swap(table->m_sorted);
    // Every entry, loaded clip or not: the table finds a clip by its row, so the events of a clip that loads
    // later (from a pack mounted after the list) act once it plays.
    for (const EventData& e : list.m_sorted)
        merged.Add(e);
    table->SetEvents(merged);
}

void AnimEventList::Register(RsRef<AnimEventList> handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return;
    Register(static_cast<AnimEventList*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimEventList), 1000, false, true, false)));
}

void AnimEventList::RegisterByName(const char* name)
{
    Register(
        RsRef<AnimEventList>(RsHandle(RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::AnimEventList)))));
}

const AnimEventList& AnimEventList::Table()
{
    return *MakeTable();
}

u32 AnimEventList::GetRegistryStamp()
{
    return Registry().stamp;
}

void AnimEventList::ResetRegistry()
{
    EventRegistry& r = Registry();
    r.lists.Resize(0);
    delete r.table.exchange(nullptr, std::memory_order_acq_rel);
}

void AnimEventList::RegisterResourceType()
{
    StaticType();
    EventData::GetAttributes();
    AnimEvent_LoopWindow::StaticType(); // the one event kind this layer defines
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AnimEventList);
    descriptor.manager = &s_eventListManager;
    descriptor.instanceSize = u32(sizeof(AnimEventList));
    RsHandleWord::BindHandleTypes<AnimEventList>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &AnimEventList::GetAttributes, &RsWriteObject<AnimEventList>,
                                    &RsReadObject<AnimEventList>);
}
