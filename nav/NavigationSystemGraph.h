#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class BinaryReadCursor;
class BinaryWriteCursor;
class ObjectData;

// One node of a guide segment. The two plain words travel with the node untouched.
struct NavSystemNode
{
    u32 word0 = 0;
    Name name;
    vec3 position;
    vec3 direction; // unit vector to the next node of the segment
    float length = 0.0f; // distance to the next node of the segment
    s32 junction = -1; // index into the graph's junctions, -1 for none
    u32 word10 = 0;
    u8 onPath = 0; // set while the node lies on the follower's current path; never stored
};

// The designers' guide graph of a level: polylines of named nodes ("segments") joined at
// junctions. A node id is segment << 16 | index in the segment.
class NavigationSystemGraph final : public RTTIObject
{
    QUILL_RTTI(NavigationSystemGraph)
public:
    static void DeclareAttributes(AttributeArray& list);

    static u32 MakeNodeId(u32 segment, u32 index) { return (segment << 16) | (index & 0xFFFFu); }
    static u32 SegmentOf(u32 id) { return id >> 16; }
    static u32 IndexOf(u32 id) { return id & 0xFFFFu; }

    // The node of an id, or null when the id names none (stored ids are not trusted).
    NavSystemNode* FindNode(u32 id);
    const NavSystemNode* FindNode(u32 id) const;
    u32 GetTotalNodeCount() const;
    // Searches number the nodes densely, segment after segment: IndexSlots (after the segments
    // change) records where each segment starts; SlotOf is a node's number, or ~0 for an id that
    // names no node.
    void IndexSlots();
    u32 SlotOf(u32 id) const;

    // The stored form. Reading keeps what was read up to a short end (the cursor then reports
    // the failure); a count is never trusted beyond the bytes left.
    void Read(BinaryReadCursor& in);
    void Write(BinaryWriteCursor& out) const;

    // The "NavigationSystemGraph" and "NavMeshData" resource types, before the resource system
    // starts.
    static void RegisterResourceTypes();

    RsRef<ObjectData> objectData;
    Array<Array<NavSystemNode>> segments{MemoryTag::Gameplay};
    Array<Array<u32>> junctions{MemoryTag::Gameplay};
    u32 MaxSegmentLength = 0;

private:
    Array<u32> m_firstSlot{MemoryTag::Gameplay};
};

// The small "NavMeshData" resource: a word and a list of entries of four arrays each. Nothing
// reads the entries; its text form is an empty block.
struct NavMeshData : Object
{
    QUILL_RECORD(NavMeshData)

    struct Entry
    {
        Array<u32> lists[4];
    };

    u32 word = 0;
    Array<Entry> entries{MemoryTag::GameRsrc};

    static void DeclareAttributes(AttributeArray& list) { (void)list; }
};
