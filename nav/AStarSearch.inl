#pragma once

#include <cstdint>
#include <cstring>

template <class G>
AStarSearch<G>::AStarSearch(G* graph, Modifier* defaultModifier, u32 maxExpansions, u32 initialCapacity)
    : m_graph(graph), m_defaultModifier(defaultModifier), m_maxExpansions(maxExpansions),
      m_initialCapacity(initialCapacity), m_path(MemoryTag::Navigation), m_slots(MemoryTag::Navigation),
      m_records(MemoryTag::Navigation), m_heap(MemoryTag::Navigation)
{
    m_records.Reserve(initialCapacity);
    m_records.SetKeepStorage(true);
    m_heap.Reserve(initialCapacity);
    m_heap.SetKeepStorage(true);
    m_slots.Resize(Policy::SlotCount(*graph), true);
}

template <class G>
AStarSearch<G>::~AStarSearch()
{
    Reset();
    delete m_defaultModifier;
}

template <class G>
void AStarSearch<G>::Rebind(G* graph)
{
    Reset();
    m_graph = graph;
    const u32 slots = Policy::SlotCount(*graph);
    if (slots != m_slots.Count())
        m_slots.Resize(slots, true);
}

template <class G>
bool AStarSearch<G>::Search(u32 start, u32 goal, Modifier* modifier)
{
    Reset();
    Begin(start, goal, modifier);
    if (m_state == kRunning)
    {
        s32 budget = 0;
        Step(budget);
    }
    return m_succeeded != 0;
}

template <class G>
void AStarSearch<G>::Reset()
{
    if (m_state == kRunning)
        Finish(false);
    if (m_state == kDone)
    {
        m_path.Resize(0);
        m_result = -1;
    }
    m_records.Resize(0);
    m_heap.Resize(0);
    m_state = kIdle;
    m_modifier = nullptr;
}

template <class G>
bool AStarSearch<G>::Begin(u32 start, u32 goal, Modifier* modifier)
{
    if (m_state != kIdle)
        Reset();
    m_state = kRunning;
    m_succeeded = 0;
    m_start = start;
    m_goal = goal;
    m_modifier = modifier ? modifier : m_defaultModifier;
    m_policy.Prepare(*this, start, goal);
    if (m_slots.Count() != 0)
        std::memset(m_slots.Data(), 0, m_slots.Count() * sizeof(u16));
    m_heap.Resize(0);
    m_expansions = 0;
    const bool pushed = PushStart();
    if (!pushed)
        Finish(false);
    return pushed;
}

template <class G>
bool AStarSearch<G>::PushStart()
{
    s32 g = 0;
    if (!m_policy.StartCost(*this, m_start, m_goal, g))
        return false;
    return Relax(m_start, -1, g);
}

template <class G>
bool AStarSearch<G>::Step(s32& budget)
{
    s32 n = budget;
    const bool unlimited = (n == 0);
    while (m_heap.Count() != 0 && (unlimited || n > 0))
    {
        ++m_expansions;
        --n;
        if (m_expansions > m_maxExpansions)
        {
            Finish(false);
            break;
        }
        if (Expand() || m_state == kDone)
            break;
    }
    if (m_heap.Count() == 0 && m_state != kDone)
        Finish(false);
    budget = n;
    return m_state == kDone;
}

template <class G>
bool AStarSearch<G>::Expand()
{
    const s32 q = Pop();
    const SearchRecord& record = m_records[u32(q)];
    if (record.node == m_goal)
    {
        m_result = q;
        Finish(true);
        return true;
    }
    const u32 node = record.node;
    const s32 g = record.g;
    bool full = false;
    m_policy.ForEachNeighbour(*this, node, [&](u32 next, s32 stepCost) {
        // A negative step (from data) is no link: with none, a relaxed record's new parent never
        // lies behind it on its own chain, so parent chains cannot loop and g only grows along
        // them. A cost no record can hold leaves the neighbour unreached too.
        const s64 total = s64(g) + stepCost;
        if (full || stepCost < 0 || total > s64(INT32_MAX))
            return;
        if (!Relax(next, q, s32(total)))
            full = true;
    });
    if (full)
        Finish(false); // more records than the slot table can name
    return false;
}

template <class G>
bool AStarSearch<G>::Relax(u32 node, s32 from, s32 g)
{
    const u32 index = Policy::NodeIndex(*m_graph, node);
    if (index >= m_slots.Count())
        return true; // not a node of this graph: never reached
    const u16 slot = m_slots[index];
    if (slot == 0)
    {
        if (m_records.Count() >= kMaxRecords)
            return false;
        const s32 record = s32(m_records.Count());
        m_records.Add(SearchRecord{node, from, g, g + m_policy.Heuristic(*this, node), -1});
        m_slots[index] = u16(record + 1);
        Push(record);
        return true;
    }
    SearchRecord& existing = m_records[u32(slot - 1)];
    if (existing.g <= g)
        return true;
    existing.parent = from;
    existing.f = existing.f - existing.g + g;
    existing.g = g;
    if (existing.heapIndex < 0)
        Push(s32(slot - 1));
    else
    {
        const s32 position = existing.heapIndex;
        if (SiftUp(position) == position)
            SiftDown(position);
    }
    return true;
}

template <class G>
void AStarSearch<G>::Place(s32 position, s32 record)
{
    m_heap[u32(position)] = record;
    m_records[u32(record)].heapIndex = position;
}

template <class G>
void AStarSearch<G>::Push(s32 record)
{
    const s32 position = s32(m_heap.Count());
    m_heap.Add(record);
    m_records[u32(record)].heapIndex = position;
    SiftUp(position);
}

template <class G>
s32 AStarSearch<G>::SiftUp(s32 position)
{
    const s32 record = m_heap[u32(position)];
    const s32 f = m_records[u32(record)].f;
    s32 i = position;
    while (i > 0)
    {
        const s32 parent = (i - 1) / 2;
        const s32 parentRecord = m_heap[u32(parent)];
        // Strictly better parents stay; on equal priority the moving record passes its parent.
        if (m_records[u32(parentRecord)].f < f)
            break;
        Place(i, parentRecord);
        i = parent;
    }
    Place(i, record);
    return i;
}

template <class G>
void AStarSearch<G>::SiftDown(s32 position)
{
    // Bottom-up: the hole goes down along the better children to a leaf without comparing the
    // moving record, which then rises from there.
    const s32 record = m_heap[u32(position)];
    const s32 count = s32(m_heap.Count());
    s32 i = position;
    for (;;)
    {
        s32 child = 2 * i + 1;
        if (child >= count)
            break;
        if (child + 1 < count && m_records[u32(m_heap[u32(child + 1)])].f < m_records[u32(m_heap[u32(child)])].f)
            ++child;
        Place(i, m_heap[u32(child)]);
        i = child;
    }
    Place(i, record);
    SiftUp(i);
}

template <class G>
s32 AStarSearch<G>::Pop()
{
    const s32 top = m_heap[0];
    m_records[u32(top)].heapIndex = -1;
    const u32 count = m_heap.Count();
    if (count == 1)
    {
        m_heap.Resize(0);
        return top;
    }
    const s32 last = m_heap[count - 1];
    m_heap.Resize(count - 1);
    Place(0, last);
    SiftDown(0);
    return top;
}

template <class G>
const Array<const SearchRecord*>& AStarSearch<G>::GetPath()
{
    if (m_path.Count() != 0 || m_result < 0)
        return m_path;
    // A chain longer than the records would be a loop; searches never make one, and this walk
    // stays bounded regardless.
    u32 length = 0;
    for (s32 r = m_result; r >= 0 && length <= m_records.Count(); r = m_records[u32(r)].parent)
        ++length;
    if (length > m_records.Count())
    {
        m_result = -1;
        m_succeeded = 0;
        return m_path;
    }
    m_path.Resize(length, true);
    u32 i = length;
    for (s32 r = m_result; r >= 0; r = m_records[u32(r)].parent)
        m_path[--i] = &m_records[u32(r)];
    return m_path;
}

template <class G>
s32 AStarSearch<G>::GetCost() const
{
    return m_result >= 0 ? m_records[u32(m_result)].g : 0;
}

template <class G>
void AStarSearch<G>::Finish(bool succeeded)
{
    m_state = kDone;
    m_succeeded = succeeded ? 1 : 0;
}
