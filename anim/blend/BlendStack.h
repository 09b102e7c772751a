#pragma once

#include "core/Array.h"
#include "core/TaskDispatcher.h"

class AnimMap;
class BlendNode;
class Skeleton;

// One slot of a layer: a node with its own blend progress.
struct BlendSlot
{
    BlendNode* node = nullptr;
    BlendNode* retiredNode = nullptr;
    u8 stopRequested = 0;
    u8 held = 0;
    u8 placeholder = 0;
    u8 fading = 0;
    float weight = 0.0f;      // [0, 1]
    float blendWeight = 0.0f; // the share of the layer this step
    float rate = 0.0f;        // per second
    float fadeOutTime = 0.0f; // seconds

    // Fades the node out, or removes it at once when its fade-out time is negligible.
    void Stop();
};

// The slots of one priority: the newest slot covers the older ones as it blends in (smoothstep of
// its weight), and the covered ones are retired.
struct BlendLayer
{
    u32 retiredCount = 0;
    Array<BlendSlot> active{MemoryTag::AnimRuntime};
    Array<BlendSlot> previous{MemoryTag::AnimRuntime};
    Array<BlendNode*> completed{MemoryTag::Container};

    void UpdateWeights(float dt);
    // Answers the nodes that completed and have a complete listener.
    u32 UpdateNodes(Skeleton* skeleton, float dt);
    // Unbinds and deletes every node (or hands it to its delete listener).
    void Clear();
};

// One layer per animation priority. Update (weights, then nodes, highest priority first) runs as a
// task on a worker of the world's dispatcher; its flush hook evaluates the skeleton, which submits
// the pose work to the same dispatcher. Add, stop and fade run on the simulation thread while no
// task of the stack is in flight.
class BlendStack final
{
public:
    explicit BlendStack(Skeleton* skeleton);
    ~BlendStack() { Destroy(); }
    BlendStack(const BlendStack&) = delete;
    BlendStack& operator=(const BlendStack&) = delete;

    u32 AddBlendNode(s32 priority, BlendNode* node, float blendInTime, float fadeOutTime, float startWeight);
    u32 AddNodeToLayer(u32 layer, BlendNode* node, float blendInTime, float fadeOutTime, float startWeight);
    BlendSlot* FindBlendNodeSlot(BlendNode* node);
    void SetBlendNodeWeight(BlendNode* node, float time, float direction);
    float GetBlendNodeWeight(BlendNode* node);
    void StopBlendNode(BlendNode* node);
    void FadeOutBlendNode(BlendNode* node, float maxTime);
    void FadeOutLayer(u32 layer, float maxTime);
    void ResizeLayers(u32 count);
    // Brings one layer in step with the same layer of a master skeleton's stack: each master slot's
    // node gets a mirror here (made once, kept while its id matches and the master syncs it, else
    // made again once; a slot whose node cannot be mirrored stays an empty placeholder), and the
    // master slot's weights, rate and flags are copied over. Extra slots here are released.
    void MirrorLayer(u32 priority, BlendStack& master, const AnimMap* map);

    // Inline: Update then Evaluate. With a dispatcher: the task runs Update on a worker and the
    // flush runs Evaluate on the flushing thread.
    void Schedule(TaskDispatcher* dispatcher, float dt);
    void Update();
    void Evaluate(TaskDispatcher* dispatcher);
    void NotifyCompletions();
    void Destroy();

    u32 GetCompletionCount() const { return m_completionCount; }
    u32 GetLayerCount() const { return m_layers.Count(); }
    BlendLayer& GetLayer(u32 i) { return *m_layers[i]; }
    Skeleton* GetSkeleton() const { return m_skeleton; }

    // Unbinds a node and deletes it unless its delete listener takes it over.
    static void ReleaseNode(BlendNode* node);

private:
    void RunUpdate(TaskInstance<BlendStack>* task);
    void OnUpdateFlushed(TaskDispatcher* dispatcher, TaskInstance<BlendStack>* task);

    Array<BlendLayer*> m_layers{MemoryTag::AnimRuntime};
    u32 m_completionCount = 0;
    float m_dt = 0.0f;
    Skeleton* m_skeleton;
    TaskInstance<BlendStack> m_task;
};
