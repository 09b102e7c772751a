#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "nav/PathResult.h"

class MovementPathOwner;
struct PathPoints;

// The straight chord from a path node to its successor.
struct PathSegment
{
    vec3 direction;
    float length = 0.0f;
    float inverseLength = 0.0f;
};

// One node of a movement path (memory tag "Title Misc", one block each).
struct PathNode
{
    float distance = -1.0f; // arc length from the first node; -1 until the segment build reaches it
    vec3 position;
    vec3 tangent;
    PathNode* prev = nullptr;
    PathNode* next = nullptr;
    u32 patchId = 0xFFFFFFFFu;
    u32 nodeIndex = 0xFFFFFFFFu;
    u8 onPath = 0;       // lies in the validated prefix
    u8 segmentValid = 0; // the segment to the successor has been built
    PathSegment segment;
    float referenceDistance = -1.0f;
};

// A graph search a path issued to refine or bridge a stretch of itself.
struct PathSearchRecord
{
    s32 requestId = -1;
    s32 key = -1;
    PathNode* from = nullptr;
    PathNode* to = nullptr;
    u8 done = 0;
};

// The smooth curve a navigating entity follows: a doubly linked list of nodes joined by cubic
// Hermite segments with Kochanek-Bartels tangents (tension and bias 0), each node carrying its
// arc-length distance. Only the prefix up to the frontier is trusted: those nodes are on-path and
// have their segments built. Simulation thread only; owned by whoever made it.
class MovementPath : public PathResultListener
{
public:
    static constexpr float kNoDistance = -1.0f;

    explicit MovementPath(MovementPathOwner* owner);
    // Cancels the path's outstanding requests and lets the owner drop it.
    ~MovementPath() override;
    MovementPath(const MovementPath&) = delete;
    MovementPath& operator=(const MovementPath&) = delete;

    void OnGraphSearchResult(PathResult& result) override;
    // Records the follower's position and projects it onto the path; the follower never slides
    // back behind its previous distance.
    virtual void UpdatePosition(const vec3& position);
    // A successful search of this path: `points` (owned from here on) came for request `id`.
    virtual void OnSegmentResult(s32 id, PathPoints* points) = 0;
    virtual PathNode* GetEndNode() { return nullptr; }

    // current.distance + currentOffset when the current node is on-path, else 0.
    float GetDistance() const;
    // The node whose segment holds distance d, walking from `start` (the first node when null, or
    // with onPathOnly when start is off the path). False when the walk is blocked by a segment not
    // yet built (or off the path) before d; the node reached is still given.
    bool FindSegment(const PathNode* start, float d, bool onPathOnly, PathNode*& outNode) const;
    // The curve point at distance d; false when the stretch is not validated yet.
    bool PointAt(float d, vec3& out) const;
    // The same without the success test: always writes a point (the first node's for an empty
    // path's none).
    vec3 PointAtUnchecked(float d) const;
    // The unit curve direction at d (zero where the curve has no direction); false as PointAt.
    bool DirectionAt(float d, vec3& out) const;
    // The vector from the point at max(centre - halfWidth, 0) to the point at
    // min(centre + halfWidth, the last node's distance).
    bool ChordAcross(float centre, float halfWidth, vec3& out) const;
    // The curve point nearest the position (a plain projection without hint or window).
    bool ClosestPoint(const vec3& position, vec3& out) const;
    // Projects the position: the node whose segment it falls on and the offset along it; false
    // (null, 0) when the chosen node has no segment.
    bool Project(const vec3& position, const PathNode* hint, float window, float minDistance, PathNode*& outNode,
                 float& outOffset) const;

    MovementPathOwner* GetOwner() const { return m_owner; }
    bool AllNodesKnown() const { return m_allNodesKnown != 0; }
    bool IsFinished() const { return m_finished != 0; }
    PathNode* GetFirst() const { return m_first; }
    PathNode* GetLast() const { return m_last; }
    PathNode* GetFrontier() const { return m_frontier; }
    PathNode* GetCurrent() const { return m_current; }
    float GetCurrentOffset() const { return m_currentOffset; }
    const vec3& GetFollowerPosition() const { return m_followerPosition; }
    s32 GetCount() const { return m_count; }
    float GetEndDistance() const { return m_endDistance; }
    const Array<PathSearchRecord>& GetSearches() const { return m_searches; }

protected:
    // Curve evaluation on the segment of n at parameter t (n's own position without successor).
    static vec3 CurvePoint(const PathNode& n, float t);
    static vec3 CurveDerivative(const PathNode& n, float t);
    // The curve parameter for arc distance s from n, with one correction step.
    static float ParameterAt(const PathNode& n, float s);

    // New nodes; null when the allocation fails (the out-of-memory callback has run).
    PathNode* AppendNode(const vec3& position, u32 patchId, u32 nodeIndex, float referenceDistance);
    PathNode* InsertNodeAfter(PathNode* after, const vec3& position, u32 patchId, u32 nodeIndex,
                              float referenceDistance);
    // Unlinks and frees the node, moving `current` (and the frontier) off it.
    void RemoveNode(PathNode* node);
    void FreeNodes();

    // Chords, tangents and distances from `from` (or the first node) up to `to`, which gets its
    // distance but no segment.
    void BuildSegments(PathNode* from, PathNode* to);
    static void ComputeTangent(PathNode& n);
    // The last node takes its predecessor's direction, length 0 and its tangent.
    void FinaliseLast();
    // Marks the nodes from the frontier to the target on-path and builds their segments; the last
    // node of a complete path is finalised and the path finished.
    void ExtendFrontier(PathNode* target);

    // Queues the graph search from `from` to `to` inside from's patch; false (the path failed)
    // when the patch is gone or the queue is full.
    bool RequestSegmentSearch(s32 key, PathNode* from, PathNode* to);
    // Inserts the interior points s + 1 .. e - 1 of a search result after `after`, simplified by
    // bisection on graphs that allow shortcuts. Returns the last node inserted (or `after`).
    PathNode* InsertSearchResult(const PathPoints& points, PathNode* after, u32 s, u32 e);
    PathSearchRecord* FindSearch(s32 id);
    void Fail();
    // A node in no list yet; null when the allocation fails.
    PathNode* NewNode(const vec3& position, u32 patchId, u32 nodeIndex, float referenceDistance);
    static void DeleteNode(PathNode* node);
    // Links a node made by NewNode at the end (the first node becomes the frontier, on-path).
    void LinkLast(PathNode* node);

    MovementPathOwner* m_owner;
    u8 m_allNodesKnown = 0;
    u8 m_finished = 0;
    PathNode* m_first = nullptr;
    PathNode* m_last = nullptr;
    s32 m_count = 0;
    PathNode* m_frontier = nullptr;
    float m_currentOffset = 0.0f;
    PathNode* m_current = nullptr;
    vec3 m_followerPosition;
    float m_endDistance = kNoDistance;
    Array<PathSearchRecord> m_searches{MemoryTag::TitleMisc};

private:
    bool ShortcutAccepted(const PathPoints& points, u32 s, u32 e) const;
};
