/*
 * Keeps two forms of each joint's transform and recomputes one from the other only when it is
 * asked for. A setter first secures the locals of all descendants, then marks their worlds stale
 * and leaves the edited joint with just the form it was given. The passes run in rising joint
 * order and so need parents to come before their children. An edit never leaves a joint stale in
 * both forms, since each is derived from the other.
 */
#include "anim/pose/Pose.h"

#include "anim/data/Rig.h"
#include "core/Memory.h"

#include <cstring>

Pose::Pose(const Rig* rig) { Init(rig); }

void Pose::Init(const Rig* rig)
{
    Release();
    m_rig = rig;
    if (!rig)
        return;
    m_parents = rig->parents;
    m_bind = rig->bindPose;
    m_jointCount = s32(rig->levelJointCounts[0]);
    const u32 p = GetPaddedCount();
    // Room per joint for two 48-byte transforms and two flag bytes, 98 in all. Five joints pad to
    // 8 and take 784 bytes; the transforms come first to keep their 16-byte alignment.
    m_blockSize = (p * 98 + 15) & ~15u;
    m_block = static_cast<u8*>(Memory::AllocAligned(m_blockSize, 16, MemoryTag::AnimRuntime));
    if (!m_block)
        return;
    std::memset(m_block, 0, m_blockSize);
    m_local = reinterpret_cast<JointTransform*>(m_block);
    m_world = m_local + p;
    m_flags = reinterpret_cast<u8*>(m_world + p);
    m_hidden = m_flags + p;
    m_firstStale = 0;
    m_firstLocalStale = u32(m_jointCount);
}

void Pose::Release()
{
    if (m_block)
        Memory::Free(m_block);
    m_block = nullptr;
    m_local = m_world = nullptr;
    m_flags = m_hidden = nullptr;
    m_blockSize = 0;
}

void Pose::Assign(const Pose& src)
{
    // Storage is reused for the same rig; the block is tested as well because Release leaves m_rig
    // set.
    if (src.m_rig != m_rig || !m_block)
        Init(src.m_rig);
    if (!m_block || !src.m_block)
        return;
    const u32 n = u32(m_jointCount);
    std::memcpy(static_cast<void*>(m_local), src.m_local, n * sizeof(JointTransform));
    std::memcpy(static_cast<void*>(m_world), src.m_world, n * sizeof(JointTransform));
    std::memcpy(m_flags, src.m_flags, n);
    std::memcpy(m_hidden, src.m_hidden, n);
    m_firstStale = src.m_firstStale;
    m_firstLocalStale = src.m_firstLocalStale;
}

void Pose::CopyFrom(const Pose& src, s32 count)
{
    // A negative count, one covering the whole rig, a different rig or a missing block turns the
    // partial copy into a full one.
    if (src.m_rig != m_rig || count < 0 || count >= src.m_jointCount || !m_block)
    {
        Assign(src);
        return;
    }
    std::memcpy(m_flags, src.m_flags, u32(m_jointCount));
    m_firstStale = src.m_firstStale;
    m_firstLocalStale = src.m_firstLocalStale;
    for (s32 i = 0; i < count; ++i)
    {
        // A stale transform is not worth copying: the copied flag makes it be recomputed before an
        // update call returns it.
        if (!(src.m_flags[i] & kLocalStale))
            m_local[i] = src.m_local[i];
        if (!(src.m_flags[i] & kWorldStale))
            m_world[i] = src.m_world[i];
    }
}

const JointTransform& Pose::UpdateWorldTransform(u32 j)
{
    u32 i = j;
    // Climbs to the nearest joint with a fresh world, marking the path, so that the loop below
    // composes only what this joint needs.
    while (m_flags[i] & kWorldStale)
    {
        if (m_parents[i] == -1)
        {
            m_world[i] = m_local[i];
            m_flags[i] &= u8(~kWorldStale);
            break;
        }
        m_flags[i] |= kOnChain;
        i = u32(m_parents[i]);
    }
    // With the chain 0, 2, 5 and joints 2 and 5 stale, this visits 1 to 5 but composes only 2,
    // then 5.
    for (u32 k = i + 1; k <= j; ++k)
    {
        if (m_flags[k] & kOnChain)
        {
            JointTransform::ComposeWithParent(m_local[k], m_world[k], m_world[m_parents[k]]);
            m_flags[k] &= u8(~(kWorldStale | kOnChain));
        }
    }
    return m_world[j];
}

void Pose::UpdateWorldTransforms(s32 count)
{
    u32 n;
    if (count == -1)
    {
        if (m_firstStale == u32(m_jointCount))
            return;
        n = u32(m_jointCount);
    }
    else
    {
        n = u32(count);
        if (n <= m_firstStale)
            return;
    }
    // No world below m_firstStale is stale, so starting there still finds each parent up to date.
    for (u32 i = m_firstStale; i < n; ++i)
    {
        if (m_flags[i] & kWorldStale)
        {
            if (m_parents[i] < 0)
                m_world[i] = m_local[i];
            else
                JointTransform::ComposeWithParent(m_local[i], m_world[i], m_world[m_parents[i]]);
            m_flags[i] &= u8(~kWorldStale);
        }
    }
    m_firstStale = n;
}

const JointTransform& Pose::UpdateLocalTransform(u32 j)
{
    if (m_flags[j] & kLocalStale)
    {
        if (m_parents[j] < 0)
            m_local[j] = m_world[j];
        else
        {
            // The local is the world taken relative to the parent, so the parent's world must be
            // fresh before it is inverted.
            const u32 p = u32(m_parents[j]);
            if (m_flags[p] & kWorldStale)
                UpdateWorldTransform(p);
            JointTransform inverse;
            JointTransform::Inverse(m_world[p], inverse);
            JointTransform::Compose(m_world[j], m_local[j], inverse);
        }
        m_flags[j] &= u8(~kLocalStale);
    }
    return m_local[j];
}

void Pose::PrepareSubtreeEdit(u32 j)
{
    const u32 n = u32(m_jointCount);
    // This mark stays on j itself when the function ends; the setters clear it by assigning the
    // flags outright.
    m_flags[j] |= kInSubtree;
    for (u32 i = j + 1; i < n; ++i)
    {
        if (m_flags[m_parents[i]] & kInSubtree)
        {
            // The local must be derived while the old worlds still hold; once the joint moves, it
            // is all that keeps the child's place relative to it.
            UpdateLocalTransform(i);
            m_flags[i] |= kInSubtree;
        }
    }
    // A separate pass, because the first one tests the parent's mark and so cannot clear marks as
    // it goes.
    for (u32 i = j + 1; i < n; ++i)
    {
        if (m_flags[i] & kInSubtree)
        {
            m_flags[i] = u8((m_flags[i] | kWorldStale) & ~kInSubtree);
            if (m_firstStale > i)
                m_firstStale = i;
        }
    }
}

void Pose::SetLocalTransform(u32 j, const JointTransform& local)
{
    PrepareSubtreeEdit(j);
    UpdateLocalTransform(j);
    m_flags[j] = kWorldStale;
    if (m_firstStale > j)
        m_firstStale = j;
    m_local[j] = local;
}

void Pose::SetWorldTransform(u32 j, const JointTransform& world)
{
    PrepareSubtreeEdit(j);
    if (m_flags[j] & kWorldStale)
        UpdateWorldTransform(j);
    m_flags[j] = kLocalStale;
    if (m_firstLocalStale > j)
        m_firstLocalStale = j;
    m_world[j] = world;
}

void Pose::GetBindModelTransform(JointTransform& out, u32 j) const
{
    JointTransform acc;
    // Climbs towards the root, putting each parent's bind transform in front of the sum so far.
    // The chain must end at joint 0, which is applied last.
    while (j != 0)
    {
        JointTransform::ComposeWithParent(acc, out, m_bind[j]);
        acc = out;
        j = u32(m_parents[j]);
    }
    JointTransform::ComposeWithParent(acc, out, m_bind[0]);
}
