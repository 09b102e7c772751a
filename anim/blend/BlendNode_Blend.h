#pragma once

#include "anim/blend/BlendNode.h"
#include "core/Array.h"

class BlendNode_Control;

// A composite with weighted children: each child is updated with its weight times the incoming one.
// Children are owned; deleting the blend deletes them. A mirror may hold an empty (null) child
// where a child could not be mirrored.
class BlendNode_BlendBase : public BlendNode
{
public:
    struct Child
    {
        BlendNode* node = nullptr;
        float weight = 0.0f;
    };

    BlendNode_BlendBase();
    ~BlendNode_BlendBase() override;

    // Appends the node with weight 1, bound at once when the blend is bound.
    void AddChild(BlendNode* node);
    u32 GetChildCount() const { return m_children.Count(); }
    Child& GetChild(u32 i) { return m_children[i]; }
    const Child& GetChild(u32 i) const { return m_children[i]; }

    NodeIterator* CreateIterator() const override;
    // Child 0's phase; 1 without a child.
    float GetPhase() const override;
    void SetPhase(float phase) override;
    // Child 0's result; true without children.
    bool Update(float weight, float dt) override;
    // Asks the heaviest remaining child first (the earlier one among equals) until one covers
    // every joint.
    bool UpdateEvents(u8* covered) override;
    void EndEvents() override;
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;
    // Always a plain blend, whatever the class; its children come with the first SyncMirror.
    BlendNode* CreateMirror(const AnimMap* map) const override;
    bool SyncMirror(const AnimMap* map, BlendNode* mirror) const override;

protected:
    // Unbinds and deletes the child and leaves an empty entry.
    void DropChild(u32 i);

    Child m_room[2];
    // Up to two children without an allocation.
    Array<Child> m_children{m_room, 2, MemoryTag::AnimRuntime};
};

// Several children laid over each other: the first takes its joints first, the later ones fill
// what remains.
class BlendNode_Overlap final : public BlendNode_BlendBase
{
};

// A two-child blend by one value; on its own it only keeps the value.
class BlendNode_Fade : public BlendNode_BlendBase
{
public:
    virtual void SetBlend(float value) { blendValue = value; }
    float blendValue = 0.0f;

protected:
    BlendNode_Fade() = default;
};

// From A (value 0) to B (value 1): A weighs 1 - value and B value, unclamped.
class BlendNode_CrossFade final : public BlendNode_Fade
{
public:
    BlendNode_CrossFade(BlendNode* a, BlendNode* b);
    void SetBlend(float value) override;
};

// Plays the locomotion cycle that matches a speed: of the playback nodes ordered by the root speed
// of their clips, the first faster one leads and the next slower one follows it in phase, weighted
// by where the speed lies between theirs. Owns every node of both lists.
class BlendNode_Motion final : public BlendNode
{
public:
    enum Direction
    {
        kForward = 0,
        kBackward = 1,
    };
    struct Motion
    {
        BlendNode_Control* node;
        float speed;
    };

    BlendNode_Motion();
    ~BlendNode_Motion() override;

    // Lists are searched in order, so they are built in ascending speed.
    void AddMotion(Direction list, BlendNode_Control* node);
    // Negative speeds play the backward list.
    void SetSpeed(float speed);
    float GetMaxSpeed() const;
    void DisableRootTranslation();

    NodeIterator* CreateIterator() const override;
    float GetPhase() const override;
    void SetPhase(float phase) override;
    bool Update(float weight, float dt) override;
    bool UpdateEvents(u8* covered) override;
    void EndEvents() override;
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;
    // An entry whose node cannot be mirrored stays in the mirror's list empty, so list positions
    // keep matching.
    BlendNode* CreateMirror(const AnimMap* map) const override;
    bool SyncMirror(const AnimMap* map, BlendNode* mirror) const override;

    const Array<Motion>& GetMotions(Direction list) const { return list == kForward ? m_forward : m_backward; }
    BlendNode_Control* GetPrimary() const { return m_primary; }
    BlendNode_Control* GetSecondary() const { return m_secondary; }
    float GetPrimaryWeight() const { return m_primaryWeight; }
    float GetSecondaryWeight() const { return m_secondaryWeight; }
    float GetSpeed() const { return m_speed; }

private:
    template <class F>
    void ForEachNode(F&& f) const;

    Array<Motion> m_forward{MemoryTag::AnimRuntime};
    Array<Motion> m_backward{MemoryTag::AnimRuntime};
    BlendNode_Control* m_primary = nullptr;
    BlendNode_Control* m_secondary = nullptr;
    float m_primaryWeight = 0.0f;
    float m_secondaryWeight = 0.0f;
    float m_speed = 0.0f;
};
