#pragma once

#include "anim/blend/AnimationPriority.h"
#include "core/Types.h"

class AnimMap;
class Skeleton;
struct AnimResource;

// A node of the blend tree. Leaves play a clip (kind 0) or change joints procedurally (kinds 2, 3);
// composites (kind 4) weight and choose children. Every node of a tree is bound to one Skeleton.
// Nodes are created, updated and removed on the main thread; the Skeleton's tasks read the state
// that Update leaves until the frame's evaluation has finished.
class BlendNode
{
public:
    enum Kind : s32
    {
        kPlayback = 0,
        kProcedural = 2,
        kFootIK = 3,
        kComposite = 4,
    };

    class DeleteListener
    {
    public:
        virtual ~DeleteListener() = default;
        // True: the node may be deleted now; false: the listener takes it over.
        virtual bool OnNodeDeleted(BlendNode* node) = 0;
    };
    class CompleteListener
    {
    public:
        virtual ~CompleteListener() = default;
        virtual void OnNodeComplete(BlendNode* node) = 0;
    };

    // Enumerates the clips that the playback nodes of a subtree play; the caller deletes it.
    class NodeIterator
    {
    public:
        virtual ~NodeIterator() = default;
        // "Title Misc" memory; a failed allocation gives a null iterator.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
        // The next clip, or null at the end (also stored through out when given).
        virtual AnimResource* Next(AnimResource** out = nullptr)
        {
            if (out)
                *out = nullptr;
            return nullptr;
        }
    };

    explicit BlendNode(Kind kind);
    virtual ~BlendNode() = default;
    BlendNode(const BlendNode&) = delete;
    BlendNode& operator=(const BlendNode&) = delete;

    virtual NodeIterator* CreateIterator() const;
    virtual float GetPhase() const { return 0.0f; }
    virtual void SetPhase(float) {}
    // False when the node has finished.
    virtual bool Update(float weight, float dt) = 0;
    // Marks the joints the node drives; true when it drives every joint of the coarsest level.
    virtual bool UpdateEvents(u8* covered) = 0;
    virtual void EndEvents() {}
    virtual void Bind(Skeleton* skeleton) { m_skeleton = skeleton; }
    virtual void Unbind() { m_skeleton = nullptr; }
    virtual void AllowSeek() {}
    // Following: another skeleton plays a copy of this node (same id and priority). Followers are
    // never updated; SyncFollower sets their time and weight from the source each frame and answers
    // false when the source is not the one the follower was made from. The animation map (null for
    // none) picks the follower's clip as it does a mirror's.
    virtual bool CanFollow() const { return false; }
    virtual BlendNode* CreateFollower(Skeleton* skeleton, const AnimMap* map, float blend) const
    {
        (void)skeleton, (void)map, (void)blend;
        return nullptr;
    }
    virtual bool SyncFollower(const BlendNode* source, float blend)
    {
        (void)source, (void)blend;
        return false;
    }
    // Takes amount off a follower's weight; true once it has faded out (the caller deletes it).
    virtual bool FadeFollower(float amount)
    {
        (void)amount;
        return false;
    }
    // Mirroring: the stack of a skeleton that mirrors a master's layers holds a copy of each master
    // node (the stack gives it the source's id and the mirror flag and binds it). SyncMirror copies
    // this node's play state into the mirror each step; false makes the stack replace the mirror.
    // The animation map picks the mirror's clip; without one it plays the source's own. A clip the
    // map does not list, or lists with no clip, is not copied.
    virtual BlendNode* CreateMirror(const AnimMap* map) const
    {
        (void)map;
        return nullptr;
    }
    virtual bool SyncMirror(const AnimMap* map, BlendNode* mirror) const
    {
        (void)map, (void)mirror;
        return false;
    }

    // Node memory: alignment 16, "Anim Runtime"; null after the out-of-memory callback, and a
    // new-expression of a node then gives null.
    static void* Allocate(size_t size);
    static void* operator new(size_t size) noexcept { return Allocate(size); }
    static void operator delete(void* block) noexcept;
    // Ids come from one process-wide counter, safe on any thread; the first node gets 1.
    static u32 TakeNextId();

    Kind kind;
    Skeleton* m_skeleton = nullptr;
    s32 priority = kAP_Idle;
    u32 id;
    u16 layerIndex = 0xFFFF;
    u16 slotIndex = 0xFFFF;
    u8 seekRequested = 0;
    u8 isMirror = 0;
    DeleteListener* deleteListener = nullptr;
    CompleteListener* completeListener = nullptr;
};
