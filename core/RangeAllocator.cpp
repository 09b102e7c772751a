/*
 * Splits one address span into blocks and free ranges, with a treap for each. Allocate finds a
 * range with FirstFit and cuts the block out with Place; Free goes through AddFree, which merges
 * neighbours, so no two free ranges touch. Defragment either drops a block into a lower hole
 * (MoveIntoHole) or pushes a run of blocks up into the free range above it (Slide), tells the
 * owners, and hands the emptied region to Vacate. The public calls that use the treaps take the
 * lock, and the private helpers expect it to be held.
 */
#include "core/RangeAllocator.h"

#include "core/Array.h"

#include <new>

// Regions kept for a released list are stored as these nodes too, without a callback, so
// defragmentation leaves them alone. earliestMove is the time from which CanMove lets the block go
// again.
struct RangeAllocator::BlockNode : TreapNode<uptr> // key: the start
{
    uptr size;
    MoveCallback callback; // null: the block never moves
    void* user;
    u16 alignment;
    u32 earliestMove;

    uptr Start() const { return key; }
};

struct RangeAllocator::FreeNode : TreapNode<uptr> // key: the start; priority: the size, capped
{
    uptr size;
    bool noUse; // no slide found a use for it; cleared when the block before it becomes movable

    uptr Start() const { return key; }
};

namespace
{
using Link = TreapNode<uptr>*;

// The size as a heap priority: sizes past 32 bits share the top priority, so the heap order
// stays a bound on the sizes below a node.
u32 SizePriority(uptr size)
{
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(size);
}

template <class Node>
Node* FindNode(Treap<uptr>& treap, uptr key)
{
    return static_cast<Node*>(Treap<uptr>::Find(treap.GetRoot(), key));
}

// Unlinks the node with the key and answers it; null when absent. Keys are unique.
template <class Node>
Node* RemoveNode(Treap<uptr>& treap, uptr key)
{
    Link* link = Treap<uptr>::FindFloorLink(treap.GetRootLink(), key);
    if (!link || (*link)->key != key)
        return nullptr;
    Node* node = static_cast<Node*>(*link);
    treap.Remove(link);
    return node;
}

// The node with the greatest key below key.
template <class Node>
Node* Below(Treap<uptr>& treap, uptr key)
{
    if (key == 0)
        return nullptr;
    Link* link = Treap<uptr>::FindFloorLink(treap.GetRootLink(), key - 1);
    return link ? static_cast<Node*>(*link) : nullptr;
}

// The node with the smallest key above key.
template <class Node>
Node* Above(Treap<uptr>& treap, uptr key)
{
    if (key == ~uptr(0))
        return nullptr;
    Link* link = Treap<uptr>::FindCeilingLink(treap.GetRootLink(), key + 1, 0);
    return link ? static_cast<Node*>(*link) : nullptr;
}

template <class Node>
Node* First(Treap<uptr>& treap)
{
    Link* link = Treap<uptr>::FindCeilingLink(treap.GetRootLink(), 0, 0);
    return link ? static_cast<Node*>(*link) : nullptr;
}

// Ranges past 32 bits share the top priority: the largest is among the nodes at the top.
uptr LargestAtTop(const TreapNode<uptr>* node)
{
    // Heap order gives children no higher priority than their parent, so nothing past 32 bits lies
    // under a node below the cap.
    if (!node || node->priority != 0xFFFFFFFFu)
        return 0;
    const uptr size = static_cast<const RangeAllocator::FreeNode*>(node)->size;
    const uptr left = LargestAtTop(node->left);
    const uptr right = LargestAtTop(node->right);
    const uptr below = left > right ? left : right;
    return size > below ? size : below;
}

template <class Node>
void DestroyNodes(TreapNode<uptr>* root)
{
    if (!root)
        return;
    DestroyNodes<Node>(root->left);
    DestroyNodes<Node>(root->right);
    static_cast<Node*>(root)->~Node();
    Memory::Free(root);
}

uptr AlignUp(uptr value, uptr alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

uptr AlignDown(uptr value, uptr alignment)
{
    return value & ~(alignment - 1);
}

// The lowest free range, in address order, that lies entirely below limit and holds size bytes at
// the alignment. Subtrees whose root is smaller than size hold nothing big enough (heap order).
RangeAllocator::FreeNode* FirstFit(TreapNode<uptr>* root, uptr size, uptr alignment, uptr limit)
{
    auto* node = static_cast<RangeAllocator::FreeNode*>(root);
    if (!node || node->priority < SizePriority(size))
        return nullptr;
    if (RangeAllocator::FreeNode* found = FirstFit(node->left, size, alignment, limit))
        return found;
    const uptr end = node->Start() + node->size;
    if (end > limit)
        return nullptr; // this range and everything after it reach past the limit
    // The capped priority does not prove the size, and rounding up can use the slack: 0x1008 to
    // 0x1100 holds 0xF8 bytes, yet at alignment 16 they would start at 0x1010 and end at 0x1108.
    if (node->size >= size && AlignUp(node->Start(), alignment) + size <= end)
        return node;
    return FirstFit(node->right, size, alignment, limit);
}

void VisitBlocks(const TreapNode<uptr>* root, void (*visit)(void*, uptr, uptr), void* context)
{
    const auto* node = static_cast<const RangeAllocator::BlockNode*>(root);
    if (!node)
        return;
    VisitBlocks(node->left, visit, context);
    visit(context, node->Start(), node->size);
    VisitBlocks(node->right, visit, context);
}
} // namespace

// An alignment of 0 becomes 1, because a mask built from 0 would turn every address into 0. The
// whole span starts as one free range, or as none when size is 0.
RangeAllocator::RangeAllocator(uptr base, uptr size, u16 alignment, MemoryTag tag, u32 ageDelay)
    : m_base(base), m_size(size), m_alignment(alignment ? alignment : 1), m_tag(tag), m_ageDelay(ageDelay)
{
    if (size != 0)
        AddFree(base, size);
}

RangeAllocator::~RangeAllocator()
{
    DestroyNodes<BlockNode>(m_blocks.GetRoot());
    DestroyNodes<FreeNode>(m_free.GetRoot());
}

u32 RangeAllocator::NextPriority()
{
    // The state stays below 2^31, so the product fits 64 bits, and from 1 it cannot reach 0
    // because the modulus is prime.
    m_random = (m_random * 16708) % 2147483647;
    const u32 low = u32(m_random);
    return low ^ (low >> 16);
}

RangeAllocator::FreeNode* RangeAllocator::NewFree(uptr start, uptr size)
{
    FreeNode* node = new (Memory::Alloc(sizeof(FreeNode), m_tag)) FreeNode();
    node->key = start;
    node->priority = SizePriority(size);
    node->size = size;
    node->noUse = false;
    return node;
}

RangeAllocator::BlockNode* RangeAllocator::NewBlock(uptr start, uptr size, u16 alignment)
{
    BlockNode* node = new (Memory::Alloc(sizeof(BlockNode), m_tag)) BlockNode();
    node->key = start;
    node->priority = NextPriority();
    node->size = size;
    node->callback = nullptr;
    node->user = nullptr;
    node->alignment = alignment;
    node->earliestMove = 0;
    m_blocks.Insert(node);
    return node;
}

void RangeAllocator::AddFree(uptr start, uptr size)
{
    // Only the new bytes are counted, before size grows, since the neighbours are in the total
    // already. Freeing 32 bytes at 64 between [0, 64) and [96, 128) adds 32 and leaves one range
    // of 128.
    m_freeBytes += size;
    if (FreeNode* before = Below<FreeNode>(m_free, start); before && before->Start() + before->size == start)
    {
        RemoveNode<FreeNode>(m_free, before->Start());
        start = before->Start();
        size += before->size;
        Memory::Free(before);
    }
    if (FreeNode* after = FindNode<FreeNode>(m_free, start + size))
    {
        RemoveNode<FreeNode>(m_free, after->Start());
        size += after->size;
        Memory::Free(after);
    }
    m_free.Insert(NewFree(start, size));
}

RangeAllocator::BlockNode* RangeAllocator::Place(FreeNode* range, uptr start, uptr size, u16 alignment)
{
    // Both ends are read now because the range node is freed next. Placing 32 bytes at 112 in
    // [100, 200) leaves [100, 112) and [144, 200) free: the count drops by 100 and regains 12 and
    // 56, a net 32.
    const uptr rangeStart = range->Start();
    const uptr rangeEnd = range->Start() + range->size;
    RemoveNode<FreeNode>(m_free, rangeStart);
    Memory::Free(range);
    m_freeBytes -= rangeEnd - rangeStart;
    if (start > rangeStart)
    {
        m_free.Insert(NewFree(rangeStart, start - rangeStart));
        m_freeBytes += start - rangeStart;
    }
    if (start + size < rangeEnd)
    {
        m_free.Insert(NewFree(start + size, rangeEnd - start - size));
        m_freeBytes += rangeEnd - start - size;
    }
    return NewBlock(start, size, alignment);
}

void RangeAllocator::Vacate(uptr start, uptr size, Array<uptr>* released)
{
    if (size == 0)
        return;
    if (released)
    {
        // A block without a callback holds the region, so neither Allocate nor a later move can
        // use it until the caller passes its start to Free.
        NewBlock(start, size, m_alignment);
        released->Add(start);
    }
    else
        AddFree(start, size);
}

uptr RangeAllocator::Allocate(uptr size, u16 alignment)
{
    if (size == 0)
        return 0;
    ScopedLock lock(m_lock);
    const u16 align = alignment ? alignment : m_alignment;
    FreeNode* range = FirstFit(m_free.GetRoot(), size, align, ~uptr(0));
    if (!range)
        return 0;
    return Place(range, AlignUp(range->Start(), align), size, align)->Start();
}

uptr RangeAllocator::Free(uptr address)
{
    ScopedLock lock(m_lock);
    BlockNode* block = RemoveNode<BlockNode>(m_blocks, address);
    if (!block)
        return 0;
    const uptr size = block->size;
    Memory::Free(block);
    AddFree(address, size);
    return size;
}

uptr RangeAllocator::SizeOf(uptr address)
{
    ScopedLock lock(m_lock);
    const BlockNode* block = FindNode<BlockNode>(m_blocks, address);
    return block ? block->size : 0;
}

void RangeAllocator::SetMoveCallback(uptr address, MoveCallback callback, void* user)
{
    ScopedLock lock(m_lock);
    BlockNode* block = FindNode<BlockNode>(m_blocks, address);
    if (!block)
        return;
    // A slide may have marked the range above as useless while this block was fixed, so that range
    // gets another chance.
    if (!block->callback && callback)
    {
        if (FreeNode* after = FindNode<FreeNode>(m_free, block->Start() + block->size))
            after->noUse = false;
    }
    block->callback = callback;
    block->user = callback ? user : nullptr;
}

uptr RangeAllocator::GetFreeBytes()
{
    ScopedLock lock(m_lock);
    return m_freeBytes;
}

uptr RangeAllocator::GetLargestFree()
{
    ScopedLock lock(m_lock);
    const auto* root = static_cast<const FreeNode*>(m_free.GetRoot());
    if (!root)
        return 0;
    // Below the cap the root's priority is its exact size, and so the maximum. At the cap sizes
    // tie: of two ranges of 5 and 6 GiB either may be the root, so the top nodes are compared.
    return root->priority < 0xFFFFFFFFu ? root->size : LargestAtTop(root);
}

void RangeAllocator::ForEachBlock(void (*visit)(void* context, uptr start, uptr size), void* context)
{
    ScopedLock lock(m_lock);
    // The visitor runs under the lock while the walk follows the tree's own links, so it must not
    // add, free or move blocks.
    VisitBlocks(m_blocks.GetRoot(), visit, context);
}

bool RangeAllocator::CanMove(const BlockNode* block) const
{
    // Null answers false, so callers can pass a lookup's result unchecked. The signed difference
    // survives the clock's wrap: with m_now = 5 and earliestMove = 0xFFFFFFFE it is 7, and the
    // wait is over.
    return block && block->callback && s32(m_now - block->earliestMove) >= 0;
}

bool RangeAllocator::MoveIntoHole(bool full, Array<uptr>* released, uptr& moved)
{
    for (FreeNode* range = First<FreeNode>(m_free); range; range = Above<FreeNode>(m_free, range->Start()))
    {
        const uptr rangeEnd = range->Start() + range->size;
        // Only blocks touching the range are tried, first the one below, then the one above,
        // because the space they leave can join this range.
        BlockNode* block = Below<BlockNode>(m_blocks, range->Start());
        if (!block || block->Start() + block->size != range->Start() || !CanMove(block))
            block = FindNode<BlockNode>(m_blocks, rangeEnd);
        if (CanMove(block))
        {
            // The hole must end at or before the block's start, so each of these moves goes
            // downward and the repeated calls from Defragment come to an end.
            FreeNode* hole = FirstFit(m_free.GetRoot(), block->size, block->alignment, block->Start());
            if (hole)
            {
                const uptr oldStart = block->Start();
                const uptr size = block->size;
                // The block takes the top of the hole. FirstFit has shown that an aligned place
                // exists: in [0x100, 0x200) with size 0x50 and alignment 0x20, 0x1B0 rounds down
                // to 0x1A0 and the block ends at 0x1F0.
                const uptr newStart = AlignDown(hole->Start() + hole->size - size, block->alignment);
                const MoveCallback callback = block->callback;
                void* const user = block->user;
                const u16 alignment = block->alignment;
                RemoveNode<BlockNode>(m_blocks, oldStart);
                Memory::Free(block);

                BlockNode* placed = Place(hole, newStart, size, alignment);
                placed->callback = callback;
                placed->user = user;
                placed->earliestMove = m_now + (full ? 0 : m_ageDelay);
                callback(oldStart, newStart, user);
                Vacate(oldStart, size, released);
                moved += size;
                // The walk cannot go on after a move, since Place or Vacate may have freed the
                // node that range points to.
                return true;
            }
        }
        // An incremental pass gives up after each fruitless range with probability 2/16.
        if (!full)
        {
            m_random = (m_random * 16708) % 2147483647;
            if ((m_random & 15) < 2)
                return false;
        }
    }
    return false;
}

bool RangeAllocator::Slide(bool full, Array<uptr>* released, uptr& moved)
{
    for (FreeNode* range = First<FreeNode>(m_free); range; range = Above<FreeNode>(m_free, range->Start()))
    {
        if (range->noUse)
            continue;
        BlockNode* top = Below<BlockNode>(m_blocks, range->Start());
        uptr distance = 0;
        // The shift has to keep the top block aligned: 60 free bytes at alignment 16 give a
        // distance of 48.
        if (CanMove(top) && top->Start() + top->size == range->Start())
            distance = AlignDown(range->size, top->alignment);
        if (!top || distance < top->alignment)
        {
            range->noUse = true;
            continue;
        }

        // The run of back-to-back movable blocks ending at the range, highest first.
        const uptr limit = full ? uptr(0x20000) : 192 * distance;
        // An incremental slide may move up to 192 times its distance, so a distance of 48 allows
        // 9216 bytes; a full one allows 0x20000 bytes.
        uptr runStart = range->Start();
        uptr runBytes = 0;
        // Each block added must touch the run, be movable and stay aligned after the shift: a
        // distance of 48 ends the run at a block aligned to 32, since 48 % 32 is 16.
        for (BlockNode* block = top; CanMove(block) && block->Start() + block->size == runStart &&
                                     distance % block->alignment == 0 && runBytes + block->size <= limit;
             block = Below<BlockNode>(m_blocks, block->Start()))
        {
            runStart = block->Start();
            runBytes += block->size;
        }
        // Reached when the top block alone exceeds the limit; it has already met the other loop
        // conditions.
        if (runBytes == 0)
        {
            range->noUse = true;
            continue;
        }

        // The free range gives its first `distance` bytes to the run.
        const uptr rangeStart = range->Start();
        const uptr rangeEnd = rangeStart + range->size;
        RemoveNode<FreeNode>(m_free, rangeStart);
        Memory::Free(range);
        m_freeBytes -= rangeEnd - rangeStart;
        if (rangeStart + distance < rangeEnd)
        {
            m_free.Insert(NewFree(rangeStart + distance, rangeEnd - rangeStart - distance));
            m_freeBytes += rangeEnd - rangeStart - distance;
        }

        // Highest block first, so that each owner copies into bytes no lower block still needs.
        uptr cursor = rangeStart;
        while (cursor > runStart)
        {
            BlockNode* block = Below<BlockNode>(m_blocks, cursor);
            const uptr oldStart = block->Start();
            // The tree is ordered by key, so the node leaves it before its key changes. The new
            // start lies above the next cursor, so Below does not meet the block twice.
            RemoveNode<BlockNode>(m_blocks, oldStart);
            block->key = oldStart + distance;
            block->earliestMove = m_now + (full ? 0 : m_ageDelay);
            m_blocks.Insert(block);
            block->callback(oldStart, block->Start(), block->user);
            moved += block->size;
            cursor = oldStart;
        }
        // The run moved up by distance, so that many bytes open at its old start, whatever its
        // length: a 64-byte run at 0 pushed up by 256 leaves [0, 256).
        Vacate(runStart, distance, released);
        return true;
    }
    return false;
}

uptr RangeAllocator::Defragment(bool full, Array<uptr>* released, u32 time)
{
    ScopedLock lock(m_lock);
    m_now = time;
    uptr moved = 0;
    if (m_freeBytes == m_size)
        return 0;
    if (!full)
    {
        if (!MoveIntoHole(false, released, moved))
            Slide(false, released, moved);
        return moved;
    }
    // Slides carry free space downward, which can open holes that fit blocks from above, so both
    // steps repeat. Three passes bound the work, and a pass that moves nothing ends it early.
    for (int pass = 0; pass < 3; ++pass)
    {
        const uptr before = moved;
        while (MoveIntoHole(true, released, moved))
        {
        }
        while (Slide(true, released, moved))
        {
        }
        if (moved == before)
            break;
    }
    return moved;
}
