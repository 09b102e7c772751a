/*
 * Owns the blend nodes in prioritized layers, fades them in and out, and drives the skeleton with
 * the result. Each tick runs in two passes: UpdateWeights advances the fades and moves surviving
 * slots from previous to active, then UpdateNodes releases the retired nodes and updates the rest
 * with their blend weights. The skeleton is evaluated after both, either inline or when the
 * scheduled task is flushed. Completed nodes are only queued during the tick; NotifyCompletions
 * calls their listeners later.
 */
#include "anim/blend/BlendStack.h"

#include "anim/blend/BlendNode.h"
#include "anim/pose/Skeleton.h"

#include <utility>

namespace
{
constexpr float kStackEpsilon = 0.00001f;

// Parks the node instead of releasing it, so the weight pass deletes nothing; UpdateNodes releases
// it afterwards.
void RetireSlot(BlendSlot& slot, u32& retired)
{
    slot.retiredNode = slot.node;
    slot.node = nullptr;
    ++retired;
}
} // namespace

// The node is unbound even when its listener returns false, which keeps the object alive and
// leaves its deletion to others.
void BlendStack::ReleaseNode(BlendNode* node)
{
    if (!node)
        return;
    node->Unbind();
    if (!node->deleteListener || node->deleteListener->OnNodeDeleted(node))
        delete node;
}

void BlendSlot::Stop()
{
    // Without a fade the node is released at once, and the empty slot stays in active until the
    // next UpdateWeights skips it.
    if (fadeOutTime <= kStackEpsilon)
    {
        BlendStack::ReleaseNode(node);
        node = nullptr;
        held = 0;
        return;
    }
    // The rate is for a full fade from 1, so a slot at weight 0.5 with a fade of 0.5 seconds gets
    // rate -2 and is gone after 0.25 seconds.
    rate = -1.0f / fadeOutTime;
    fading = 1;
    held = 0;
}

void BlendLayer::UpdateWeights(float dt)
{
    if (active.IsEmpty() && previous.IsEmpty())
        return;
    // The old previous array is emptied and reused as the new active one. UpdateNodes must have
    // run since the last call, or retired nodes still parked there would be dropped without a
    // release.
    std::swap(active, previous);
    active.Resize(0);
    retiredCount = 0;
    for (BlendSlot& slot : previous)
    {
        if (!slot.node)
            continue;
        // A request left by UpdateNodes takes effect here, one tick later, and is applied again on
        // each pass, so it overrides a weight change made in between.
        if (slot.stopRequested)
        {
            if (slot.fadeOutTime <= kStackEpsilon)
            {
                RetireSlot(slot, retiredCount);
                continue;
            }
            slot.rate = -1.0f / slot.fadeOutTime;
            slot.held = 0;
            slot.fading = 1;
        }
        const float w = slot.weight + slot.rate * dt;
        slot.weight = w < 1.0f ? w : 1.0f;
        if (slot.fading)
        {
            // Held and placeholder slots rest at 0 rather than retiring, so a held node can be
            // faded back in.
            if (slot.held || slot.placeholder)
                slot.weight = slot.weight > 0.0f ? slot.weight : 0.0f;
            else if (slot.weight <= kStackEpsilon)
                RetireSlot(slot, retiredCount);
        }
    }
    // The newest slot, at the end, takes its weight first and older ones share what is left. The
    // weight is eased by 3w² - 2w³: a new slot at 0.25 takes 0.15625, leaving at most 0.84375 for
    // those below.
    float remaining = 1.0f;
    u32 lowest = previous.Count();
    for (u32 i = previous.Count(); i-- > 0;)
    {
        if (remaining <= 0.0f)
            break;
        BlendSlot& slot = previous[i];
        if (!slot.node)
            continue;
        const float w = slot.weight;
        float c = 3.0f * w * w - 2.0f * w * w * w;
        c = c < remaining ? c : remaining;
        slot.blendWeight = c;
        remaining = remaining - c > 0.0f ? remaining - c : 0.0f;
        lowest = i;
    }
    for (u32 i = 0; i < previous.Count(); ++i)
    {
        BlendSlot& slot = previous[i];
        if (!slot.node)
            continue;
        // Slots below the point where the weight ran out are fully covered, so they are retired,
        // even held ones.
        if (i >= lowest)
        {
            active.Add(slot);
            // The copy in active now owns the node; clearing this pointer keeps Clear from
            // releasing it twice.
            slot.node = nullptr;
        }
        else
            RetireSlot(slot, retiredCount);
    }
}

u32 BlendLayer::UpdateNodes(Skeleton* skeleton, float dt)
{
    if (retiredCount)
    {
        for (BlendSlot& slot : previous)
        {
            BlendStack::ReleaseNode(slot.retiredNode);
            slot.retiredNode = nullptr;
        }
        retiredCount = 0;
    }
    u32 completions = 0;
    for (BlendSlot& slot : active)
    {
        if (slot.fading)
            slot.node->EndEvents();
        else if (skeleton)
            skeleton->AddEventNode(slot.node);
        // A node that reports its end still plays through its fade-out. Its listener is not called
        // here, because a callback that changed the stack would disturb the array being walked.
        if (!slot.node->Update(slot.blendWeight, dt))
        {
            slot.stopRequested = 1;
            if (slot.node->completeListener)
            {
                completed.Add(slot.node);
                ++completions;
            }
        }
    }
    return completions;
}

void BlendLayer::Clear()
{
    for (BlendSlot& slot : active)
        BlendStack::ReleaseNode(slot.node);
    for (BlendSlot& slot : previous)
    {
        BlendStack::ReleaseNode(slot.node);
        BlendStack::ReleaseNode(slot.retiredNode);
    }
    active.Resize(0);
    previous.Resize(0);
    // These are plain pointers to nodes that may just have been released.
    completed.Resize(0);
    retiredCount = 0;
}

BlendStack::BlendStack(Skeleton* skeleton)
    : m_skeleton(skeleton), m_task(this, &BlendStack::RunUpdate, &BlendStack::OnUpdateFlushed)
{
}

// The priority doubles as the layer index, so it must not be negative and has to fit in 16 bits.
// The returned slot index holds only until UpdateWeights compacts the layer.
u32 BlendStack::AddBlendNode(s32 priority, BlendNode* node, float blendInTime, float fadeOutTime, float startWeight)
{
    node->priority = priority;
    node->layerIndex = u16(priority);
    node->Bind(m_skeleton);
    if (m_layers.Count() < u32(priority) + 1)
        ResizeLayers(u32(priority) + 1);
    const u32 slot = AddNodeToLayer(u32(priority), node, blendInTime, fadeOutTime, startWeight);
    node->slotIndex = u16(slot);
    return slot;
}

u32 BlendStack::AddNodeToLayer(u32 layerIndex, BlendNode* node, float blendInTime, float fadeOutTime,
                               float startWeight)
{
    BlendLayer& layer = *m_layers[layerIndex];
    // Only an empty slot at the very end is reused; filling one further down would put the new
    // node beneath older ones.
    if (layer.active.IsEmpty() || layer.active.Last().node != nullptr)
        layer.active.AddDefault();
    BlendSlot& slot = layer.active.Last();
    slot = BlendSlot();
    slot.node = node;
    slot.fadeOutTime = fadeOutTime;
    // A negative start weight means the blend-in time decides: 0 with a fade, 1 without. A
    // blend-in of 0.25 seconds gives a rate of 4 per second.
    if (startWeight >= 0.0f)
        slot.weight = startWeight < 1.0f ? startWeight : 1.0f;
    else
        slot.weight = blendInTime < kStackEpsilon ? 1.0f : 0.0f;
    slot.rate = blendInTime < kStackEpsilon ? 1.0f : 1.0f / blendInTime;
    return layer.active.Count() - 1;
}

BlendSlot* BlendStack::FindBlendNodeSlot(BlendNode* node)
{
    if (!node)
        return nullptr;
    // Tries the cached index first, then scans the layer and refreshes the node's indices, which
    // go stale when slots are compacted.
    auto search = [&](u32 l) -> BlendSlot* {
        Array<BlendSlot>& slots = m_layers[l]->active;
        if (node->slotIndex < slots.Count() && slots[node->slotIndex].node == node)
            return &slots[node->slotIndex];
        for (u32 s = 0; s < slots.Count(); ++s)
            if (slots[s].node == node)
            {
                node->layerIndex = u16(l);
                node->slotIndex = u16(s);
                return &slots[s];
            }
        return nullptr;
    };
    if (node->layerIndex < m_layers.Count())
        if (BlendSlot* slot = search(node->layerIndex))
            return slot;
    for (u32 l = 0; l < m_layers.Count(); ++l)
        if (BlendSlot* slot = search(l))
            return slot;
    return nullptr;
}

void BlendStack::SetBlendNodeWeight(BlendNode* node, float time, float direction)
{
    BlendSlot* slot = FindBlendNodeSlot(node);
    if (!slot)
        return;
    if (time < kStackEpsilon)
    {
        slot->weight = direction >= 0.0f ? 1.0f : 0.0f;
        slot->rate = direction;
    }
    else
        slot->rate = direction / time;
    // Holding keeps the node in its slot when the weight reaches 0, unlike Stop, which clears the
    // flag so that the node retires.
    slot->held = 1;
    slot->fading = slot->rate < 0.0f ? 1 : 0;
}

float BlendStack::GetBlendNodeWeight(BlendNode* node)
{
    BlendSlot* slot = FindBlendNodeSlot(node);
    return slot ? slot->weight : 0.0f;
}

void BlendStack::StopBlendNode(BlendNode* node)
{
    if (BlendSlot* slot = FindBlendNodeSlot(node))
        slot->Stop();
}

void BlendStack::FadeOutBlendNode(BlendNode* node, float maxTime)
{
    if (BlendSlot* slot = FindBlendNodeSlot(node))
    {
        // The limit can only shorten the slot's own fade-out, never lengthen it.
        slot->fadeOutTime = slot->fadeOutTime < maxTime ? slot->fadeOutTime : maxTime;
        slot->Stop();
    }
}

void BlendStack::FadeOutLayer(u32 layer, float maxTime)
{
    if (layer >= m_layers.Count())
        return;
    for (BlendSlot& slot : m_layers[layer]->active)
    {
        if (!slot.node)
            continue;
        slot.fadeOutTime = slot.fadeOutTime < maxTime ? slot.fadeOutTime : maxTime;
        slot.Stop();
    }
}

void BlendStack::ResizeLayers(u32 count)
{
    while (m_layers.Count() > count)
    {
        BlendLayer* layer = m_layers.Last();
        // Clear releases the nodes before their layer goes away.
        layer->Clear();
        delete layer;
        m_layers.RemoveAt(m_layers.Count() - 1);
    }
    while (m_layers.Count() < count)
        m_layers.Add(new BlendLayer);
}

// Makes this layer match the master's slot for slot, reusing a mirror while its id equals the
// source's and it still syncs.
void BlendStack::MirrorLayer(u32 priority, BlendStack& master, const AnimMap* map)
{
    if (priority >= master.m_layers.Count())
    {
        if (priority < m_layers.Count())
            m_layers[priority]->Clear();
        return;
    }
    if (m_layers.Count() < priority + 1)
        ResizeLayers(priority + 1);
    const Array<BlendSlot>& from = master.m_layers[priority]->active;
    Array<BlendSlot>& to = m_layers[priority]->active;
    while (to.Count() < from.Count())
        to.AddDefault();
    for (u32 i = 0; i < from.Count(); ++i)
    {
        const BlendSlot& source = from[i];
        BlendSlot& slot = to[i];
        if (!source.node)
        {
            ReleaseNode(slot.node);
            slot = BlendSlot();
            continue;
        }
        bool synced = false;
        // The first pass may find a mirror of another node or one that no longer syncs; it is
        // released, and the second pass builds a fresh one.
        for (int attempt = 0; attempt < 2 && !synced; ++attempt)
        {
            if (!slot.node)
            {
                slot.node = source.node->CreateMirror(map);
                if (slot.node)
                {
                    slot.node->id = source.node->id;
                    slot.node->priority = source.node->priority;
                    slot.node->isMirror = 1;
                    slot.node->Bind(m_skeleton);
                }
            }
            if (slot.node && slot.node->id == source.node->id && source.node->SyncMirror(map, slot.node))
            {
                synced = true;
                break;
            }
            ReleaseNode(slot.node);
            slot.node = nullptr;
        }
        if (!synced)
        {
            // The empty slot keeps later mirrors at the same index as their sources.
            slot = BlendSlot();
            slot.placeholder = 1;
            continue;
        }
        // Copying the source slot overwrites the node pointer with the master's, so the mirror is
        // saved and put back; otherwise both stacks would own one node.
        BlendNode* mirror = slot.node;
        mirror->layerIndex = u16(priority);
        mirror->slotIndex = u16(i);
        // The master's retired node stays the master's.
        slot = source;
        slot.node = mirror;
        slot.retiredNode = nullptr;
    }
    while (to.Count() > from.Count())
    {
        ReleaseNode(to.Last().node);
        to.RemoveAt(to.Count() - 1);
    }
}

void BlendStack::Schedule(TaskDispatcher* dispatcher, float dt)
{
    // Stored before submitting, since the task's update and evaluation both read it.
    m_dt = dt;
    if (dispatcher && dispatcher->GetPool())
    {
        ThreadTask::Prepare(&m_task, dispatcher);
        dispatcher->Submit(&m_task);
        return;
    }
    Update();
    Evaluate(nullptr);
}

void BlendStack::Update()
{
    // All layers settle their weights before any node updates. Going from the top layer down,
    // nodes that register themselves in Update reach the skeleton highest layer first.
    for (u32 l = m_layers.Count(); l-- > 0;)
        m_layers[l]->UpdateWeights(m_dt);
    for (u32 l = m_layers.Count(); l-- > 0;)
        m_completionCount += m_layers[l]->UpdateNodes(m_skeleton, m_dt);
}

void BlendStack::Evaluate(TaskDispatcher* dispatcher) { m_skeleton->Update(dispatcher, m_dt); }

void BlendStack::RunUpdate(TaskInstance<BlendStack>*) { Update(); }

void BlendStack::OnUpdateFlushed(TaskDispatcher* dispatcher, TaskInstance<BlendStack>*) { Evaluate(dispatcher); }

// Has to run before the next Update, which can release a node that is still queued here.
void BlendStack::NotifyCompletions()
{
    for (BlendLayer* layer : m_layers)
    {
        for (BlendNode* node : layer->completed)
            if (node->completeListener)
                node->completeListener->OnNodeComplete(node);
        layer->completed.Resize(0);
    }
    m_completionCount = 0;
}

void BlendStack::Destroy()
{
    for (BlendLayer* layer : m_layers)
    {
        layer->Clear();
        delete layer;
    }
    m_layers.Resize(0);
}
