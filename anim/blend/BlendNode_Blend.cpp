/*
 * Spreads an incoming weight over several animations and passes phase, events and binding down to
 * them. A plain blend multiplies the weight by each child's own, while the motion node first turns
 * a speed into a leading and a following cycle in SetSpeed, and Update then moves only those two.
 * Binding and deletion reach the nodes of both its lists, playing or not. Mirrors take two steps:
 * CreateMirror makes the copy, and SyncMirror carries the play state over, matching nodes by
 * position or id.
 */
#include "anim/blend/BlendNode_Blend.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/data/AnimResource.h"

namespace
{
// The clips of several subtrees, one subtree after another.
class NodeIterator_BlendBase final : public BlendNode::NodeIterator
{
public:
    // The blend's own array is referenced, not copied, so the blend must outlive the iterator.
    explicit NodeIterator_BlendBase(const Array<BlendNode_BlendBase::Child>& children) : m_children(children) {}
    ~NodeIterator_BlendBase() override { delete m_current; }

    AnimResource* Next(AnimResource** out = nullptr) override
    {
        AnimResource* anim = nullptr;
        // Each turn takes a clip from the current child's iterator or, when that is used up, opens
        // the next child's. A child that gives no clip is passed over, so null comes back only
        // after the last child.
        while (!anim)
        {
            if (m_current)
                anim = m_current->Next();
            if (anim)
                break;
            delete m_current;
            m_current = nullptr;
            while (m_next < m_children.Count() && !m_children[m_next].node)
                ++m_next;
            if (m_next == m_children.Count())
                break;
            m_current = m_children[m_next++].node->CreateIterator();
        }
        if (out)
            *out = anim;
        return anim;
    }

private:
    const Array<BlendNode_BlendBase::Child>& m_children;
    BlendNode::NodeIterator* m_current = nullptr;
    u32 m_next = 0;
};

// The clips of the leading and the following cycle.
class NodeIterator_Motion final : public BlendNode::NodeIterator
{
public:
    NodeIterator_Motion(AnimResource* first, AnimResource* second) : m_anims{first, second} {}

    AnimResource* Next(AnimResource** out = nullptr) override
    {
        AnimResource* anim = nullptr;
        while (!anim && m_next < 2)
            anim = m_anims[m_next++];
        if (out)
            *out = anim;
        return anim;
    }

private:
    AnimResource* m_anims[2];
    u32 m_next = 0;
};

float RootSpeedOf(const BlendNode_Control* node)
{
    const AnimResource* anim = node ? node->GetAnimation() : nullptr;
    return anim ? anim->rootSpeed : 0.0f;
}

// A clip without root speed plays at its own rate instead of dividing by zero.
float PlayRateFor(float speed, float rootSpeed) { return rootSpeed > 0.0f ? speed / rootSpeed : 1.0f; }
} // namespace

BlendNode_BlendBase::BlendNode_BlendBase() : BlendNode(kComposite) {}

BlendNode_BlendBase::~BlendNode_BlendBase()
{
    for (Child& child : m_children)
        delete child.node;
}

void BlendNode_BlendBase::AddChild(BlendNode* node)
{
    m_children.Add(Child{node, 1.0f});
    if (node && m_skeleton)
        node->Bind(m_skeleton);
}

BlendNode::NodeIterator* BlendNode_BlendBase::CreateIterator() const { return new NodeIterator_BlendBase(m_children); }

float BlendNode_BlendBase::GetPhase() const
{
    return m_children.Count() && m_children[0].node ? m_children[0].node->GetPhase() : 1.0f;
}

void BlendNode_BlendBase::SetPhase(float phase)
{
    for (Child& child : m_children)
        if (child.node)
            child.node->SetPhase(phase);
}

bool BlendNode_BlendBase::Update(float weight, float dt)
{
    bool alive = true;
    for (u32 i = 0; i < m_children.Count(); ++i)
    {
        Child& child = m_children[i];
        if (!child.node)
            continue;
        const bool result = child.node->Update(weight * child.weight, dt);
        // Every child is updated even when the first has finished; child 0 alone decides the
        // result.
        if (i == 0)
            alive = result;
    }
    return alive;
}

bool BlendNode_BlendBase::UpdateEvents(u8* covered)
{
    const u32 n = m_children.Count();
    bool asked[64] = {};
    bool* done = asked;
    Array<bool> more(MemoryTag::AnimRuntime);
    if (n > 64)
    {
        more.Resize(n);
        for (bool& flag : more)
            flag = false;
        done = more.Data();
    }
    for (u32 round = 0; round < n; ++round)
    {
        s32 heaviest = -1;
        // The strict > keeps the earlier of two equal weights: 0.2, 0.5, 0.5 are asked in the
        // order 1, 2, 0. Each of the n rounds marks one child, so there is always one left to
        // find.
        for (u32 i = 0; i < n; ++i)
            if (!done[i] && (heaviest < 0 || m_children[i].weight > m_children[u32(heaviest)].weight))
                heaviest = s32(i);
        done[heaviest] = true;
        BlendNode* node = m_children[u32(heaviest)].node;
        // Joints that a heavier child marks in covered count as taken for the lighter ones asked
        // later.
        if (node && node->UpdateEvents(covered))
            return true;
    }
    return false;
}

void BlendNode_BlendBase::EndEvents()
{
    for (Child& child : m_children)
        if (child.node)
            child.node->EndEvents();
}

void BlendNode_BlendBase::Bind(Skeleton* skeleton)
{
    m_skeleton = skeleton;
    for (Child& child : m_children)
        if (child.node)
            child.node->Bind(skeleton);
}

void BlendNode_BlendBase::Unbind()
{
    for (Child& child : m_children)
        if (child.node)
            child.node->Unbind();
    m_skeleton = nullptr;
}

BlendNode* BlendNode_BlendBase::CreateMirror(const AnimMap* map) const
{
    (void)map;
    return new BlendNode_BlendBase();
}

void BlendNode_BlendBase::DropChild(u32 i)
{
    Child& child = m_children[i];
    if (child.node)
    {
        // Unbinding ends a playback node's live events and needs the skeleton, so it comes before
        // the delete.
        child.node->Unbind();
        delete child.node;
    }
    child = Child{nullptr, 0.0f};
}

bool BlendNode_BlendBase::SyncMirror(const AnimMap* map, BlendNode* mirror) const
{
    auto* other = static_cast<BlendNode_BlendBase*>(mirror);
    if (other->m_children.Count() != m_children.Count())
    {
        // Rebuilt whole, so that child i of the mirror always mirrors child i.
        for (u32 i = 0; i < other->m_children.Count(); ++i)
            other->DropChild(i);
        other->m_children.Resize(0);
        for (const Child& child : m_children)
        {
            BlendNode* copy = child.node ? child.node->CreateMirror(map) : nullptr;
            if (copy)
            {
                // The copy was numbered from the counter; the source's id replaces that number so
                // the two can be matched.
                copy->id = child.node->id;
                copy->isMirror = 1;
            }
            // A null copy is added as well, to hold the place of a child that cannot be mirrored.
            other->AddChild(copy);
            other->m_children.Last().weight = child.weight;
        }
    }
    // Freshly built copies pass through here too, which is where a nested blend gets its children.
    for (u32 i = 0; i < m_children.Count(); ++i)
    {
        BlendNode* source = m_children[i].node;
        BlendNode* copy = other->m_children[i].node;
        if (source && copy && !source->SyncMirror(map, copy))
            other->DropChild(i);
    }
    return true;
}

BlendNode_CrossFade::BlendNode_CrossFade(BlendNode* a, BlendNode* b)
{
    // AddChild gives weight 1, so B is then set to 0: the fade starts wholly on A, matching a
    // blendValue of 0.
    AddChild(a);
    AddChild(b);
    m_children[1].weight = 0.0f;
}

void BlendNode_CrossFade::SetBlend(float value)
{
    blendValue = value;
    m_children[0].weight = 1.0f - value;
    m_children[1].weight = value;
}

BlendNode_Motion::BlendNode_Motion() : BlendNode(kComposite) {}

BlendNode_Motion::~BlendNode_Motion()
{
    for (const Motion& motion : m_forward)
        delete motion.node;
    for (const Motion& motion : m_backward)
        delete motion.node;
}

template <class F>
void BlendNode_Motion::ForEachNode(F&& f) const
{
    for (const Motion& motion : m_forward)
        if (motion.node)
            f(*motion.node);
    for (const Motion& motion : m_backward)
        if (motion.node)
            f(*motion.node);
}

void BlendNode_Motion::AddMotion(Direction list, BlendNode_Control* node)
{
    // A null node adds no entry here; only CreateMirror puts empty ones in a list.
    if (!node)
        return;
    (list == kForward ? m_forward : m_backward).Add(Motion{node, RootSpeedOf(node)});
    if (m_skeleton)
        node->Bind(m_skeleton);
}

void BlendNode_Motion::SetSpeed(float speed)
{
    m_speed = speed;
    m_primaryWeight = 0.0f;
    m_secondaryWeight = 0.0f;
    const Array<Motion>& list = speed < 0.0f ? m_backward : m_forward;
    const float c = speed < 0.0f ? -speed : speed;
    BlendNode_Control* previous = m_primary;
    if (list.Count() == 0)
    {
        m_primary = m_secondary = nullptr;
        return;
    }
    // Finds the first entry strictly faster than c; one of equal speed counts as the slower
    // neighbour.
    u32 i = 0;
    while (i < list.Count() && !(list[i].speed > c))
        ++i;
    // Below the first speed, or at or above the last, one clip plays alone with its rate stretched
    // to fit. With cycles at 1 and 3, speed 0.5 plays the first at rate 0.5 and speed 6 the last
    // at rate 2.
    if (i == list.Count() || i == 0)
    {
        const Motion& only = list[i == 0 ? 0 : list.Count() - 1];
        m_primary = only.node;
        m_secondary = nullptr;
        m_primaryWeight = 1.0f;
        m_primary->playRate = PlayRateFor(c, only.speed);
        m_primary->rootMotionFlags = c != 0.0f ? 3u : 0u;
    }
    else
    {
        const Motion& faster = list[i];
        const Motion& slower = list[i - 1];
        m_primary = faster.node;
        m_secondary = slower.node;
        // The search leaves faster.speed above c and, in an ascending list, slower.speed at or
        // below it, so the divisor is above zero. Only the middle fifth blends: with cycles at 1
        // and 3, speed 1.5 gives d 0.25 and f 0, speed 2 gives 0.5 and 0.5, speed 2.5 gives 0.75
        // and 1.
        const float d = (c - slower.speed) / (faster.speed - slower.speed);
        const float f = d < 0.4f ? 0.0f : (d < 0.6f ? (d - 0.4f) * 5.0f : 1.0f);
        // The leader keeps at least 0.002 of the weight even when f is 0, and the two weights add
        // up to 1.
        m_primaryWeight = f > 0.002f ? f : 0.002f;
        m_secondaryWeight = 1.0f - m_primaryWeight;
        // Both clips are rated to cover ground at c: at speed 2, the cycle of 3 runs at 0.67 and
        // that of 1 at 2.
        m_primary->playRate = PlayRateFor(c, faster.speed);
        m_secondary->playRate = PlayRateFor(c, slower.speed);
        m_primary->rootMotionFlags = 3;
        m_secondary->rootMotionFlags = 3;
    }
    // A new leader takes over the old one's phase, so the cycle does not jump; after an empty list
    // it starts at phase 0. An unchanged leader runs on undisturbed.
    if (m_primary != previous)
        m_primary->SetPhase(previous ? previous->GetPhase() : 0.0f);
}

float BlendNode_Motion::GetMaxSpeed() const
{
    float most = 0.0f;
    for (const Array<Motion>* list : {&m_forward, &m_backward})
        for (const Motion& motion : *list)
            most = motion.speed > most ? motion.speed : most;
    return most;
}

void BlendNode_Motion::DisableRootTranslation()
{
    // SetSpeed writes the flags of the nodes it picks anew, so this has to come after it to hold.
    ForEachNode([](BlendNode_Control& node) { node.rootMotionFlags &= ~u32(BlendNode_Control::kRootTranslation); });
}

BlendNode::NodeIterator* BlendNode_Motion::CreateIterator() const
{
    return new NodeIterator_Motion(m_primary ? m_primary->GetAnimation() : nullptr,
                                   m_secondary ? m_secondary->GetAnimation() : nullptr);
}

float BlendNode_Motion::GetPhase() const { return m_primary ? m_primary->GetPhase() : 0.0f; }

void BlendNode_Motion::SetPhase(float phase)
{
    if (m_primary)
        m_primary->SetPhase(phase);
    if (m_secondary)
        m_secondary->SetPhase(phase);
}

bool BlendNode_Motion::Update(float weight, float dt)
{
    // The result is dropped: a motion node never reports itself finished.
    if (m_primary)
        (void)m_primary->Update(weight * m_primaryWeight, dt);
    if (!m_secondary || !m_primary)
        return true;
    // The follower is put where the leader's phase is, one step back, and the step brings it there.
    const float duration = m_secondary->GetDuration();
    // The leader has already stepped, so its phase is the target. For a follower of 2 seconds at
    // rate 1, phase 0.25 and dt 0.1 give 0.4, and Update lands on 0.5. Phase 0.01 gives -0.08,
    // moved to 1.92, and a follower looping over its whole length wraps to 0.02.
    float t = duration * m_primary->GetPhase() - m_secondary->playRate * dt;
    if (t < 0.0f)
        t += duration;
    m_secondary->time = t;
    m_secondary->previousTime = t;
    m_secondary->loopsCrossed = 0;
    // Keeps a pending seek from overwriting the time just set.
    m_secondary->seekReady = 0;
    (void)m_secondary->Update(weight * m_secondaryWeight, dt);
    return true;
}

bool BlendNode_Motion::UpdateEvents(u8* covered)
{
    if (m_primary && m_primary->UpdateEvents(covered))
        return true;
    return m_secondary ? m_secondary->UpdateEvents(covered) : false;
}

void BlendNode_Motion::EndEvents()
{
    if (m_primary)
        m_primary->EndEvents();
    if (m_secondary)
        m_secondary->EndEvents();
}

void BlendNode_Motion::Bind(Skeleton* skeleton)
{
    m_skeleton = skeleton;
    ForEachNode([skeleton](BlendNode_Control& node) { node.Bind(skeleton); });
}

void BlendNode_Motion::Unbind()
{
    ForEachNode([](BlendNode_Control& node) { node.Unbind(); });
    m_skeleton = nullptr;
}

BlendNode* BlendNode_Motion::CreateMirror(const AnimMap* map) const
{
    auto* mirror = new BlendNode_Motion();
    // The nodes' operator new is noexcept, so a failed allocation gives null here instead of
    // throwing.
    if (!mirror)
        return nullptr;
    for (Direction list : {kForward, kBackward})
        for (const Motion& motion : GetMotions(list))
        {
            auto* copy = motion.node ? static_cast<BlendNode_Control*>(motion.node->CreateMirror(map)) : nullptr;
            if (copy)
            {
                copy->id = motion.node->id;
                copy->isMirror = 1;
            }
            (list == kForward ? mirror->m_forward : mirror->m_backward).Add(Motion{copy, RootSpeedOf(copy)});
        }
    return mirror;
}

bool BlendNode_Motion::SyncMirror(const AnimMap* map, BlendNode* mirror) const
{
    auto* other = static_cast<BlendNode_Motion*>(mirror);
    // Finds the mirror's node in the same list at the same position; null for a null node or an
    // empty entry.
    auto counterpart = [other, this](const BlendNode_Control* node) -> BlendNode_Control* {
        for (Direction list : {kForward, kBackward})
        {
            const Array<Motion>& mine = GetMotions(list);
            const Array<Motion>& theirs = other->GetMotions(list);
            for (u32 i = 0; i < mine.Count(); ++i)
                if (node && mine[i].node == node)
                    return i < theirs.Count() ? theirs[i].node : nullptr;
        }
        return nullptr;
    };
    other->m_primary = counterpart(m_primary);
    other->m_secondary = counterpart(m_secondary);
    other->m_primaryWeight = m_primaryWeight;
    other->m_secondaryWeight = m_secondaryWeight;
    other->m_speed = m_speed;
    // All mirrored nodes are synced, not just the playing pair, so a cycle is up to date when it
    // is picked. Copies are found by the id that CreateMirror gave them.
    for (Direction list : {kForward, kBackward})
        for (const Motion& motion : GetMotions(list))
            for (const Motion& copy : other->GetMotions(list))
                if (motion.node && copy.node && copy.node->id == motion.node->id)
                    (void)motion.node->SyncMirror(map, copy.node);
    return true;
}
