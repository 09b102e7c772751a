#pragma once

#include "core/Array.h"
#include "core/Types.h"

// One node reached by the current search. Records refer to each other by index into the
// search's record array, so the array may grow without leaving stale links.
struct SearchRecord
{
    u32 node;
    s32 parent; // record index of the predecessor on the best known path, -1 for the start
    s32 g;      // cost from the start along the parent chain
    s32 f;      // g plus the node's heuristic, computed once when the record is made
    s32 heapIndex; // position in the open heap, -1 while not in it
};

// What one graph kind adds to the shared search: node naming, neighbours, step costs, the
// heuristic and the limits. Specialised per graph kind beside the kind's search.
template <class G>
struct AStarPolicy;

// A resumable A* over a graph with integer costs: a binary-heap open list and a 16-bit slot per
// node (record index + 1, 0 for none). Begin, then Step with a budget of expansions until done,
// or Search to run it to the end. Used by one thread at a time.
template <class G>
class AStarSearch
{
public:
    using Policy = AStarPolicy<G>;
    using Modifier = typename Policy::Modifier;

    enum State : u32
    {
        kIdle = 0,
        kRunning = 1,
        kDone = 2,
    };

    // A slot holds record index + 1 in 16 bits.
    static constexpr u32 kMaxRecords = 65535;

    // `defaultModifier` is owned and used when a search begins without one.
    AStarSearch(G* graph, Modifier* defaultModifier, u32 maxExpansions, u32 initialCapacity);
    virtual ~AStarSearch();
    AStarSearch(const AStarSearch&) = delete;
    AStarSearch& operator=(const AStarSearch&) = delete;

    virtual u32 GetState() const { return m_state; }
    // Reset, Begin, then Step without a budget; returns whether the goal was reached.
    virtual bool Search(u32 start, u32 goal, Modifier* modifier);
    virtual void Reset();
    // False (and done) when the start or goal is not usable.
    virtual bool Begin(u32 start, u32 goal, Modifier* modifier);
    // Up to `budget` expansions (0: no limit); writes back the budget left (negative by the
    // expansions made when it was 0). Returns whether the search is done.
    virtual bool Step(s32& budget);
    // Start record first; built once per finished search.
    virtual const Array<const SearchRecord*>& GetPath();
    virtual bool Succeeded() const { return m_succeeded != 0; }
    // The goal record's g; only valid after a successful search.
    virtual s32 GetCost() const;
    virtual u32 GetExtra() const { return m_extra; }
    virtual void Finish(bool succeeded);

    G* GetGraph() const { return m_graph; }
    // Moves a pooled search to another graph of the same kind; the search must be idle.
    void Rebind(G* graph);
    Modifier* GetModifier() const { return m_modifier; }
    Modifier* GetDefaultModifier() const { return m_defaultModifier; }
    u32 GetExpansions() const { return m_expansions; }
    u32 GetMaxExpansions() const { return m_maxExpansions; }
    u32 GetStart() const { return m_start; }
    u32 GetGoal() const { return m_goal; }
    Policy& GetPolicy() { return m_policy; }

private:
    bool PushStart();
    // Pops the best record and relaxes its neighbours; true when it was the goal.
    bool Expand();
    // Reaches `node` from record `from` at cost `g`. False when the record table is full.
    bool Relax(u32 node, s32 from, s32 g);
    void Push(s32 record);
    s32 Pop();
    s32 SiftUp(s32 position);
    void SiftDown(s32 position);
    void Place(s32 position, s32 record);

    G* m_graph;
    Modifier* m_defaultModifier;
    Modifier* m_modifier = nullptr;
    u32 m_maxExpansions;
    u32 m_initialCapacity;
    u32 m_start = 0;
    u32 m_goal = 0;
    Array<const SearchRecord*> m_path;
    s32 m_result = -1;
    u32 m_state = kIdle;
    u8 m_succeeded = 0;
    Array<u16> m_slots;
    u32 m_extra = 0;
    Policy m_policy;
    Array<SearchRecord> m_records;
    Array<s32> m_heap;
    u32 m_expansions = 0;
};

#include "nav/AStarSearch.inl"
