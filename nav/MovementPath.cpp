/*
 * Holds a route as a doubly linked list of nodes and turns it into a smooth curve a follower can
 * be measured against. Nodes may be linked beyond the frontier; ExtendFrontier puts them on the
 * path and has BuildSegments derive chords, tangents and running distances. Distances are sums of
 * straight chord lengths, so a lookup first finds the segment by distance, then converts the
 * remaining offset to a curve parameter. UpdatePosition projects the follower onto the chords, and
 * later lookups start from the node it found. Stretches can be refined by graph searches, whose
 * points InsertSearchResult threads between existing nodes.
 */
#include "nav/MovementPath.h"

#include "core/Memory.h"
#include "nav/MovementPathOwner.h"
#include "nav/NavGraphCostModifier.h"
#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"

#include <algorithm>
#include <new>

namespace
{
// Stands in for 1 / length where a segment has no length. An offset of 0 still gives parameter 0,
// with no division by zero.
constexpr float kLastInverseLength = 1000000000.0f;
// Runs of a search result whose chord is longer than this (squared) are always split.
constexpr float kMaxShortcutSquared = 2048.0f;

// Signed distance along the node's chord: negative behind the node, above segment.length past its
// end. Callers clamp it or move to a neighbour. The direction must already be built.
float ProjectOnChord(const PathNode& n, const vec3& position)
{
    return Dot(position - n.position, n.segment.direction);
}
} // namespace

MovementPath::MovementPath(MovementPathOwner* owner) : m_owner(owner)
{
}

// The owner is told while the nodes still exist; only then is the list freed.
MovementPath::~MovementPath()
{
    Navigation::CancelRequests(this);
    if (m_owner)
        m_owner->OnPathDestroyed(*this);
    FreeNodes();
    m_searches.Free();
}

// A successful result without points counts as a failure. On success the points are handed on to
// OnSegmentResult and not touched here again; otherwise they are deleted here.
void MovementPath::OnGraphSearchResult(PathResult& result)
{
    auto* points = static_cast<PathPoints*>(result.payload);
    if (result.success && points && points->count != 0)
    {
        OnSegmentResult(result.requestId, points);
        return;
    }
    delete points;
    Fail();
}

// Only reports to the owner. Nodes, frontier and search records stay as they are.
void MovementPath::Fail()
{
    if (m_owner)
        m_owner->OnPathFailed(*this);
}

float MovementPath::GetDistance() const
{
    return m_current && m_current->onPath ? m_current->distance + m_currentOffset : 0.0f;
}

// Finds the node whose segment holds distance d, walking either way from start. With nodes at 0,
// 10 and 25, d = 12 gives the node at 10, and d = 10 gives that same node with offset 0. outNode
// is set even when the result is false, to the place where the walk stopped; it is null only for
// an empty path.
bool MovementPath::FindSegment(const PathNode* start, float d, bool onPathOnly, PathNode*& outNode) const
{
    const PathNode* node = start;
    if (!node || (onPathOnly && !node->onPath))
        node = m_first;
    outNode = const_cast<PathNode*>(node);
    if (!node)
        return false;
    // A negative d ends at the first node and still counts as found.
    if (node->distance > d)
    {
        while (node->prev && node->distance > d)
            node = node->prev;
        outNode = const_cast<PathNode*>(node);
        return true;
    }
    const PathNode* next = node->next;
    while (next && next->distance <= d && next->segmentValid && (!onPathOnly || next->onPath))
    {
        node = next;
        next = node->next;
    }
    outNode = const_cast<PathNode*>(node);
    if (!next || next->distance >= d)
        return true;
    // The walk stopped short of d because the next node is not built or not on the path. That is
    // accepted only when the next node is the end of the list, as there is nothing further to wait
    // for.
    return next == m_last;
}

// Cubic Hermite curve between the node and its successor: t = 0 gives this node's position, t = 1
// the next one's, with the two tangents shaping the bend. The last node has no curve and gives its
// own position.
vec3 MovementPath::CurvePoint(const PathNode& n, float t)
{
    if (!n.next)
        return n.position;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return n.position * (2.0f * t3 - 3.0f * t2 + 1.0f) + n.next->position * (3.0f * t2 - 2.0f * t3) +
           n.tangent * (t3 - 2.0f * t2 + t) + n.next->tangent * (t3 - t2);
}

// Derivative by t, not by distance, so its length is not 1; DirectionAt normalises it. The last
// node gives a zero vector.
vec3 MovementPath::CurveDerivative(const PathNode& n, float t)
{
    if (!n.next)
        return vec3();
    const float t2 = t * t;
    return (n.position - n.next->position) * (6.0f * t2 - 6.0f * t) + n.tangent * (3.0f * t2 - 4.0f * t + 1.0f) +
           n.next->tangent * (3.0f * t2 - 2.0f * t);
}

// The curve does not advance evenly along its chord, so s / length is only a first guess,
// corrected once by the distance it misses. With length 10 and s = 4 the guess is 0.4; if that
// point lies 3.5 along the chord, the result is 0.4 + 0.5 / 10 = 0.45. The result is not clamped
// to 0..1.
float MovementPath::ParameterAt(const PathNode& n, float s)
{
    const float t0 = s * n.segment.inverseLength;
    const vec3 q = CurvePoint(n, t0);
    float p = 0.0f;
    if (n.next)
        p = Dot(q - n.position, n.segment.direction);
    else if (n.prev)
        p = Dot(q - n.position, n.prev->segment.direction);
    return (s - p) * n.segment.inverseLength + t0;
}

// Looks only at nodes on the path. On false, out is left untouched.
bool MovementPath::PointAt(float d, vec3& out) const
{
    PathNode* node = nullptr;
    if (!FindSegment(m_current, d, true, node))
        return false;
    out = CurvePoint(*node, ParameterAt(*node, d - node->distance));
    return true;
}

// Uses the segment where the walk stopped even if d lies beyond it, so the caller must know that d
// is covered. An empty path gives a default vector.
vec3 MovementPath::PointAtUnchecked(float d) const
{
    PathNode* node = nullptr;
    FindSegment(m_current, d, true, node);
    return node ? CurvePoint(*node, ParameterAt(*node, d - node->distance)) : vec3();
}

bool MovementPath::DirectionAt(float d, vec3& out) const
{
    PathNode* node = nullptr;
    if (!FindSegment(m_current, d, true, node))
        return false;
    out = CurveDerivative(*node, ParameterAt(*node, d - node->distance));
    vec3::Normalize(out);
    return true;
}

// The ends are held within the path, so the span shrinks near either end: centre 3 with half width
// 5 on a path of length 20 runs from 0 to 8. The result is not normalised.
bool MovementPath::ChordAcross(float centre, float halfWidth, vec3& out) const
{
    if (!m_last)
        return false;
    vec3 from;
    vec3 to;
    if (!PointAt(std::max(centre - halfWidth, 0.0f), from) || !PointAt(std::min(centre + halfWidth, m_last->distance), to))
        return false;
    out = to - from;
    return true;
}

// Projects without hint, window or minimum, so the follower's progress has no influence. The chord
// offset is then moved onto the curve, which makes the point close rather than exactly the
// nearest.
bool MovementPath::ClosestPoint(const vec3& position, vec3& out) const
{
    PathNode* node = nullptr;
    float offset = 0.0f;
    if (!Project(position, nullptr, 0.0f, 0.0f, node, offset) || !node->onPath || !node->segmentValid)
        return false;
    out = CurvePoint(*node, ParameterAt(*node, offset));
    return true;
}

// Finds the chord segment and offset for a position in three steps: pick a start node, walk to the
// segment whose span holds the projection, then, if a window is given, compare the distances of
// nearby segments. While the first segment is not built it returns the first node with offset 0.
bool MovementPath::Project(const vec3& position, const PathNode* hint, float window, float minDistance,
                           PathNode*& outNode, float& outOffset) const
{
    outNode = nullptr;
    outOffset = 0.0f;
    if (!m_first)
        return false;

    // Start node: the hint, else a guess from the position's place along the chord from the first
    // node to the frontier.
    PathNode* node = const_cast<PathNode*>(hint);
    if (!node)
    {
        node = m_first;
        if (m_frontier && m_frontier != m_first)
        {
            vec3 u = m_frontier->position - m_first->position;
            const float length = vec3::Normalize(u);
            const float a = Dot(position - m_first->position, u);
            if (length < 0.00001f || a < 0.0f)
                node = m_first;
            else if (a >= length)
                node = m_frontier->prev;
            else
            {
                // Scales the place on the straight line to path length: 20 along a line of 40, on
                // a path 50 long, starts the search at distance 25.
                FindSegment(nullptr, a / length * m_frontier->distance, false, node);
                while (node && !node->segmentValid)
                    node = node->prev;
            }
        }
    }
    if (!node || !node->segmentValid)
        node = m_first;
    if (!node->segmentValid)
    {
        outNode = m_first;
        return true;
    }
    // The last node's segment has no length, so the projection starts on the one before it.
    if (node == m_last && node->prev)
        node = node->prev;

    float t = ProjectOnChord(*node, position);
    if (t >= 0.0f)
    {
        while (t >= node->segment.length && node->next && node->next->segmentValid)
        {
            // A negative value here means the position lies outside a corner, past this segment
            // but before the next. It stays on this segment and the clamp below puts it at the
            // corner.
            const float ahead = ProjectOnChord(*node->next, position);
            if (ahead < 0.0f)
                break;
            node = node->next;
            t = ahead;
        }
    }
    else
    {
        while (node->prev && node->prev->segmentValid)
        {
            const float behind = ProjectOnChord(*node->prev, position);
            // The same corner case walking backwards: the position is past the previous segment's
            // end, so the negative t is later clamped to 0 on this node.
            if (behind > node->prev->segment.length)
                break;
            node = node->prev;
            t = behind;
            if (behind >= 0.0f)
                break;
        }
    }

    // A follower never slides back behind its last distance.
    if (node->distance + t < minDistance)
    {
        PathNode* atMinimum = nullptr;
        if (FindSegment(node, minDistance, false, atMinimum) && atMinimum->segmentValid)
        {
            node = atMinimum;
            t = std::max(ProjectOnChord(*node, position), minDistance - node->distance);
        }
    }
    t = std::clamp(t, 0.0f, node->segment.length);

    if (window > 0.0f)
    {
        const float d = node->distance + t;
        PathNode* low = nullptr;
        PathNode* high = nullptr;
        FindSegment(node, std::max(d - window, minDistance), false, low);
        FindSegment(node, std::max(d + window, minDistance), false, high);
        // If the window reaches no further than the start segment, one built neighbour on each
        // side is still compared, because near a bend it may be the closer one.
        if (low == node && low->prev && low->prev->segmentValid)
            low = low->prev;
        if (high == node && high->next && high->next->segmentValid)
            high = high->next;
        const vec3 onStart = node->position + node->segment.direction * t;
        float best = vec3::DistanceSquared(position, onStart);
        PathNode* chosen = node;
        float chosenT = t;
        for (PathNode* m = low; m; m = m->next)
        {
            // Candidates keep the minimum too: the widened range may reach behind it.
            const float lowest = std::max(minDistance - m->distance, 0.0f);
            if (m != node && m->segmentValid && lowest <= m->segment.length)
            {
                const float tm = std::clamp(ProjectOnChord(*m, position), lowest, m->segment.length);
                const float dm = vec3::DistanceSquared(position, m->position + m->segment.direction * tm);
                // The strict comparison keeps the start segment on a tie, so the result does not
                // jump between equally close segments.
                if (dm < best)
                {
                    best = dm;
                    chosen = m;
                    chosenT = tm;
                }
            }
            if (m == high)
                break;
        }
        node = chosen;
        t = chosenT;
    }

    if (!node->segmentValid)
        return false;
    outNode = node;
    outOffset = t;
    return true;
}

// Passing the current distance as the minimum makes progress one-way: a follower at 30 that is
// pushed back to 27 stays at 30. The window of 10 lets nearby segments compete, while a far part
// of the route that happens to pass close by is not compared.
void MovementPath::UpdatePosition(const vec3& position)
{
    m_followerPosition = position;
    if (!m_first || m_first == m_last)
    {
        m_current = m_first;
        m_currentOffset = 0.0f;
        return;
    }
    const float minDistance = m_current ? m_current->distance + m_currentOffset : 0.0f;
    PathNode* node = nullptr;
    float offset = 0.0f;
    // A failed projection keeps the follower where it was.
    if (Project(position, m_current, 10.0f, minDistance, node, offset))
    {
        m_current = node;
        m_currentOffset = offset;
    }
}

// Nodes are built in place in memory from Memory::Alloc, so they must be destroyed by an explicit
// destructor call and Memory::Free, not by delete. Returns null when the allocation fails.
PathNode* MovementPath::NewNode(const vec3& position, u32 patchId, u32 nodeIndex, float referenceDistance)
{
    void* block = Memory::Alloc(sizeof(PathNode), MemoryTag::TitleMisc);
    if (!block)
        return nullptr;
    PathNode* node = new (block) PathNode;
    node->position = position;
    node->patchId = patchId;
    node->nodeIndex = nodeIndex;
    node->referenceDistance = referenceDistance;
    return node;
}

void MovementPath::DeleteNode(PathNode* node)
{
    if (!node)
        return;
    node->~PathNode();
    Memory::Free(node);
}

PathNode* MovementPath::AppendNode(const vec3& position, u32 patchId, u32 nodeIndex, float referenceDistance)
{
    PathNode* node = NewNode(position, patchId, nodeIndex, referenceDistance);
    if (node)
        LinkLast(node);
    return node;
}

// The first node starts the path at distance 0 and is the frontier. Later nodes are only linked;
// ExtendFrontier puts them on the path.
void MovementPath::LinkLast(PathNode* node)
{
    node->prev = m_last;
    if (m_last)
        m_last->next = node;
    else
    {
        m_first = node;
        node->distance = 0.0f;
        node->onPath = 1;
        m_frontier = node;
    }
    m_last = node;
    ++m_count;
}

// Without a node to insert after, or after the last one, this appends. It only links: the segment
// of the node before and the distances behind it stay stale until BuildSegments runs over that
// stretch.
PathNode* MovementPath::InsertNodeAfter(PathNode* after, const vec3& position, u32 patchId, u32 nodeIndex,
                                        float referenceDistance)
{
    if (!after || after == m_last)
        return AppendNode(position, patchId, nodeIndex, referenceDistance);
    PathNode* node = NewNode(position, patchId, nodeIndex, referenceDistance);
    if (!node)
        return nullptr;
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
    ++m_count;
    return node;
}

// The follower's node moves forward and the frontier backward where a neighbour exists, so removal
// neither sets the follower back nor extends the path.
void MovementPath::RemoveNode(PathNode* node)
{
    if (!node)
        return;
    if (m_current == node)
        m_current = node->next ? node->next : node->prev;
    if (m_frontier == node)
        m_frontier = node->prev ? node->prev : node->next;
    if (node->prev)
        node->prev->next = node->next;
    else
        m_first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        m_last = node->prev;
    if (m_first && m_first->distance < 0.0f)
        m_first->distance = 0.0f;
    --m_count;
    node->~PathNode();
    Memory::Free(node);
}

void MovementPath::FreeNodes()
{
    PathNode* node = m_first;
    while (node)
    {
        PathNode* next = node->next;
        node->~PathNode();
        Memory::Free(node);
        node = next;
    }
    m_first = m_last = m_frontier = m_current = nullptr;
    m_count = 0;
}

// Blends the incoming and outgoing chords in favour of the shorter one, so that a long neighbour
// does not throw the curve wide on a short segment. With 10 before and 30 after, c = 2/3, giving
// weights 5/6 and 1/6; equal lengths give the average. The first and last nodes use their only
// chord.
void MovementPath::ComputeTangent(PathNode& n)
{
    const vec3 incoming = n.prev ? n.position - n.prev->position : vec3();
    const vec3 outgoing = n.next ? n.next->position - n.position : vec3();
    float c = 0.0f;
    if (!n.prev)
        c = -1.0f;
    else if (!n.next)
        c = 1.0f;
    else
    {
        const float l = n.segment.length;
        const float lp = n.prev->segment.length;
        if (l > lp)
            c = 1.0f - lp / l;
        else if (lp > 0.0f)
            c = l / lp - 1.0f;
    }
    n.tangent = incoming * ((1.0f + c) * 0.5f) + outgoing * ((1.0f - c) * 0.5f);
}

// Runs front to back, as each distance builds on the one before and ComputeTangent reads the
// previous segment's length. The node given as to receives its distance, but its own segment is
// left for the next call or for FinaliseLast.
void MovementPath::BuildSegments(PathNode* from, PathNode* to)
{
    PathNode* n = from ? from : m_first;
    if (n && n == m_first)
        n->distance = 0.0f;
    while (n && n != to && n->next)
    {
        PathNode* next = n->next;
        vec3 chord = next->position - n->position;
        const float length = vec3::Normalize(chord);
        n->segment.direction = length >= 0.00001f ? chord : vec3();
        n->segment.length = length;
        // Two nodes at one point make a segment of no length; it still must not divide by zero.
        n->segment.inverseLength = length > 0.0f ? 1.0f / length : kLastInverseLength;
        n->segmentValid = 1;
        ComputeTangent(*n);
        next->distance = n->distance + length;
        n = next;
    }
}

// Gives the end node a segment of no length along the last direction. Marking it valid lets
// FindSegment step onto it.
void MovementPath::FinaliseLast()
{
    PathNode* last = m_last;
    if (!last)
        return;
    last->segment.direction = last->prev ? last->prev->segment.direction : vec3();
    last->segment.length = 0.0f;
    last->segment.inverseLength = kLastInverseLength;
    last->segmentValid = 1;
    ComputeTangent(*last);
}

// Puts the nodes up to the target on the path. The old frontier is built again from its own
// position, since it had no outgoing segment on the path until now.
void MovementPath::ExtendFrontier(PathNode* target)
{
    if (!target || !m_frontier || target == m_frontier)
        return;
    // The frontier only moves forward: a target behind it changes nothing.
    PathNode* n = m_frontier;
    while (n && n != target)
        n = n->next;
    if (!n)
        return;
    PathNode* oldFrontier = m_frontier;
    for (n = oldFrontier; n; n = n->next)
    {
        n->onPath = 1;
        if (n == target)
            break;
    }
    m_frontier = target;
    BuildSegments(oldFrontier, target);
    // Reaching the last node finishes the path only once no more nodes are to come.
    if (target == m_last && m_allNodesKnown)
    {
        FinaliseLast();
        m_finished = 1;
    }
}

// Each way of returning false has already called Fail, so callers need not report it again.
bool MovementPath::RequestSegmentSearch(s32 key, PathNode* from, PathNode* to)
{
    Patch* patch = from ? Navigation::ResolvePatch(from->patchId) : nullptr;
    if (!patch || !to)
    {
        Fail();
        return false;
    }
    NavGraphCostModifier* modifier =
        patch->GetGraph()->CreateOwnerCostModifier(m_owner ? m_owner->GetPathAgent() : nullptr);
    const s32 id = Navigation::RequestGraphSearch(this, patch, from->position, to->position, modifier);
    if (id < 0)
    {
        // The queue is full: the modifier stays ours, and the stretch could never be refined.
        delete modifier;
        Fail();
        return false;
    }
    // The record ties the request id to its stretch. It keeps raw node pointers, so both nodes
    // must outlive it.
    PathSearchRecord record;
    record.requestId = id;
    record.key = key;
    record.from = from;
    record.to = to;
    m_searches.Add(record);
    return true;
}

// The pointer leads into m_searches, so it should not be kept across adding or removing records.
PathSearchRecord* MovementPath::FindSearch(s32 id)
{
    for (PathSearchRecord& record : m_searches)
        if (record.requestId == id)
            return &record;
    return nullptr;
}

// The cheap length test comes before the walk. Point costs accumulate along the result, so costs
// of 100 and 160 make the searched way cost 60, and a straight walk of up to 120 is accepted. The
// 64-bit arithmetic keeps the doubling from overflowing.
bool MovementPath::ShortcutAccepted(const PathPoints& points, u32 s, u32 e) const
{
    const PathPoint& a = points.points[s];
    const PathPoint& b = points.points[e];
    if (vec3::DistanceSquared(a.position, b.position) > kMaxShortcutSquared)
        return false;
    if (Navigation::IsPathFindingDisabled())
        return true; // the walk is not made and counts as free
    s32 walkCost = 0;
    vec3 reached;
    if (!Navigation::WalkStraight(b.position, a.position, m_owner ? m_owner->GetPathAgent() : nullptr, walkCost,
                                  reached))
        return false;
    return s64(walkCost) <= 2 * (s64(b.cost) - s64(a.cost));
}

// Inserts points strictly between s and e, whose own nodes are the caller's concern, and returns
// the last node inserted, or after if there was none. That return value is where the next piece
// must be attached.
PathNode* MovementPath::InsertSearchResult(const PathPoints& points, PathNode* after, u32 s, u32 e)
{
    const u32 patchId =
        points.graph && points.graph->GetPatch() ? points.graph->GetPatch()->GetIdentity() : 0xFFFFFFFFu;
    if (points.graph && points.graph->AllowsShortcuts())
    {
        // A run of three points or fewer drops its middle; a longer one is kept straight when the
        // chord is short, walkable and not much dearer than the searched way, else bisected.
        if (e <= s + 2 || ShortcutAccepted(points, s, e))
            return after;
        // For s = 0 and e = 8 this handles 0 to 4, inserts point 4, then handles 4 to 8. Both
        // halves are shorter than the run, so the recursion ends.
        const u32 m = s + (e - s) / 2;
        PathNode* last = InsertSearchResult(points, after, s, m);
        PathNode* middle = InsertNodeAfter(last, points.points[m].position, patchId, points.points[m].node, -1.0f);
        // If the middle node could not be allocated, the second half is attached to the last good
        // node and the order is kept.
        return InsertSearchResult(points, middle ? middle : last, m, e);
    }
    // A graph that does not allow shortcuts gets every point in between.
    for (u32 i = s + 1; i < e; ++i)
    {
        PathNode* node = InsertNodeAfter(after, points.points[i].position, patchId, points.points[i].node, -1.0f);
        if (node)
            after = node;
    }
    return after;
}
