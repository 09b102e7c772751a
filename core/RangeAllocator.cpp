#include "core/RangeAllocator.h"

#include "core/Array.h"

#include <new>

struct RangeAllocator::BlockNode
{
    uptr start;
    u32 priority;
    BlockNode* left;
    BlockNode* right;
    uptr size;
    MoveCallback callback; // null: the block never moves
    void* user;
    u16 alignment;
    u32 earliestMove;
};

struct RangeAllocator::FreeNode
{
    uptr start;
    uptr priority; // the size: the root is the largest range
    FreeNode* left;
    FreeNode* right;
    bool noUse; // no slide found a use for it; cleared when the block before it becomes movable
};

namespace
{
// Treaps keyed by start address with max-heap priorities; keys are unique.
template <class Node>
void RotateRight(Node*& root)
{
    Node* left = root->left;
    root->left = left->right;
    left->right = root;
    root = left;
}

template <class Node>
void RotateLeft(Node*& root)
{
    Node* right = root->right;
    root->right = right->left;
    right->left = root;
    root = right;
}

template <class Node>
void TreapInsert(Node*& root, Node* node)
{
    if (!root)
    {
        node->left = node->right = nullptr;
        root = node;
        return;
    }
    if (node->start < root->start)
    {
        TreapInsert(root->left, node);
        if (root->left->priority > root->priority)
            RotateRight(root);
    }
    else
    {
        TreapInsert(root->right, node);
        if (root->right->priority > root->priority)
            RotateLeft(root);
    }
}

// Unlinks the node with the key and answers it; null when absent.
template <class Node>
Node* TreapRemove(Node*& root, uptr key)
{
    Node** link = &root;
    while (*link && (*link)->start != key)
        link = key < (*link)->start ? &(*link)->left : &(*link)->right;
    Node* node = *link;
    if (!node)
        return nullptr;
    // Rotate the node down until it has at most one child, then splice it out.
    while (node->left && node->right)
    {
        if (node->left->priority > node->right->priority)
        {
            RotateRight(*link);
            link = &(*link)->right;
        }
        else
        {
            RotateLeft(*link);
            link = &(*link)->left;
        }
    }
    *link = node->left ? node->left : node->right;
    node->left = node->right = nullptr;
    return node;
}

template <class Node>
Node* TreapFind(Node* root, uptr key)
{
    while (root && root->start != key)
        root = key < root->start ? root->left : root->right;
    return root;
}

// The node with the greatest key below key.
template <class Node>
Node* TreapBelow(Node* root, uptr key)
{
    Node* best = nullptr;
    while (root)
    {
        if (root->start < key)
        {
            best = root;
            root = root->right;
        }
        else
            root = root->left;
    }
    return best;
}

// The node with the smallest key above key.
template <class Node>
Node* TreapAbove(Node* root, uptr key)
{
    Node* best = nullptr;
    while (root)
    {
        if (root->start > key)
        {
            best = root;
            root = root->left;
        }
        else
            root = root->right;
    }
    return best;
}

template <class Node>
Node* TreapFirst(Node* root)
{
    while (root && root->left)
        root = root->left;
    return root;
}

template <class Node>
void TreapDestroy(Node* root)
{
    if (!root)
        return;
    TreapDestroy(root->left);
    TreapDestroy(root->right);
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
RangeAllocator::FreeNode* FirstFit(RangeAllocator::FreeNode* node, uptr size, uptr alignment, uptr limit)
{
    if (!node || node->priority < size)
        return nullptr;
    if (RangeAllocator::FreeNode* found = FirstFit(node->left, size, alignment, limit))
        return found;
    const uptr end = node->start + node->priority;
    if (end > limit)
        return nullptr; // this range and everything after it reach past the limit
    if (AlignUp(node->start, alignment) + size <= end)
        return node;
    return FirstFit(node->right, size, alignment, limit);
}

void VisitBlocks(const RangeAllocator::BlockNode* node, void (*visit)(void*, uptr, uptr), void* context)
{
    if (!node)
        return;
    VisitBlocks(node->left, visit, context);
    visit(context, node->start, node->size);
    VisitBlocks(node->right, visit, context);
}
} // namespace

RangeAllocator::RangeAllocator(uptr base, uptr size, u16 alignment, MemoryTag tag, u32 ageDelay)
    : m_base(base), m_size(size), m_alignment(alignment ? alignment : 1), m_tag(tag), m_ageDelay(ageDelay)
{
    if (size != 0)
        AddFree(base, size);
}

RangeAllocator::~RangeAllocator()
{
    TreapDestroy(m_blocks);
    TreapDestroy(m_free);
}

u32 RangeAllocator::NextPriority()
{
    m_random = (m_random * 16708) % 2147483647;
    const u32 low = u32(m_random);
    return low ^ (low >> 16);
}

RangeAllocator::FreeNode* RangeAllocator::NewFree(uptr start, uptr size)
{
    FreeNode* node = new (Memory::Alloc(sizeof(FreeNode), m_tag)) FreeNode{start, size, nullptr, nullptr, false};
    ++m_freeCount;
    return node;
}

RangeAllocator::BlockNode* RangeAllocator::NewBlock(uptr start, uptr size, u16 alignment)
{
    BlockNode* node = new (Memory::Alloc(sizeof(BlockNode), m_tag))
        BlockNode{start, NextPriority(), nullptr, nullptr, size, nullptr, nullptr, alignment, 0};
    TreapInsert(m_blocks, node);
    ++m_blockCount;
    return node;
}

void RangeAllocator::AddFree(uptr start, uptr size)
{
    m_freeBytes += size;
    if (FreeNode* before = TreapBelow(m_free, start); before && before->start + before->priority == start)
    {
        TreapRemove(m_free, before->start);
        start = before->start;
        size += before->priority;
        Memory::Free(before);
        --m_freeCount;
    }
    if (FreeNode* after = TreapFind(m_free, start + size))
    {
        TreapRemove(m_free, after->start);
        size += after->priority;
        Memory::Free(after);
        --m_freeCount;
    }
    TreapInsert(m_free, NewFree(start, size));
}

RangeAllocator::BlockNode* RangeAllocator::Place(FreeNode* range, uptr start, uptr size, u16 alignment)
{
    const uptr rangeStart = range->start;
    const uptr rangeEnd = range->start + range->priority;
    TreapRemove(m_free, rangeStart);
    Memory::Free(range);
    --m_freeCount;
    m_freeBytes -= rangeEnd - rangeStart;
    if (start > rangeStart)
    {
        TreapInsert(m_free, NewFree(rangeStart, start - rangeStart));
        m_freeBytes += start - rangeStart;
    }
    if (start + size < rangeEnd)
    {
        TreapInsert(m_free, NewFree(start + size, rangeEnd - start - size));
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
    FreeNode* range = FirstFit(m_free, size, align, ~uptr(0));
    if (!range)
        return 0;
    return Place(range, AlignUp(range->start, align), size, align)->start;
}

uptr RangeAllocator::Free(uptr address)
{
    ScopedLock lock(m_lock);
    BlockNode* block = TreapRemove(m_blocks, address);
    if (!block)
        return 0;
    const uptr size = block->size;
    Memory::Free(block);
    --m_blockCount;
    AddFree(address, size);
    return size;
}

uptr RangeAllocator::SizeOf(uptr address)
{
    ScopedLock lock(m_lock);
    const BlockNode* block = TreapFind(m_blocks, address);
    return block ? block->size : 0;
}

void RangeAllocator::SetMoveCallback(uptr address, MoveCallback callback, void* user)
{
    ScopedLock lock(m_lock);
    BlockNode* block = TreapFind(m_blocks, address);
    if (!block)
        return;
    if (!block->callback && callback)
    {
        if (FreeNode* after = TreapFind(m_free, block->start + block->size))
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
    return m_free ? m_free->priority : 0;
}

void RangeAllocator::ForEachBlock(void (*visit)(void* context, uptr start, uptr size), void* context)
{
    ScopedLock lock(m_lock);
    VisitBlocks(m_blocks, visit, context);
}

bool RangeAllocator::CanMove(const BlockNode* block) const
{
    return block && block->callback && s32(m_now - block->earliestMove) >= 0;
}

bool RangeAllocator::MoveIntoHole(bool full, Array<uptr>* released, uptr& moved)
{
    for (FreeNode* range = TreapFirst(m_free); range;
         range = TreapAbove(m_free, range->start))
    {
        const uptr rangeEnd = range->start + range->priority;
        BlockNode* block = TreapBelow(m_blocks, range->start);
        if (!block || block->start + block->size != range->start || !CanMove(block))
            block = TreapFind(m_blocks, rangeEnd);
        if (CanMove(block))
        {
            FreeNode* hole = FirstFit(m_free, block->size, block->alignment, block->start);
            if (hole)
            {
                const uptr oldStart = block->start;
                const uptr size = block->size;
                const uptr newStart = AlignDown(hole->start + hole->priority - size, block->alignment);
                const MoveCallback callback = block->callback;
                void* const user = block->user;
                const u16 alignment = block->alignment;
                TreapRemove(m_blocks, oldStart);
                Memory::Free(block);
                --m_blockCount;

                BlockNode* placed = Place(hole, newStart, size, alignment);
                placed->callback = callback;
                placed->user = user;
                placed->earliestMove = m_now + (full ? 0 : m_ageDelay);
                callback(oldStart, newStart, user);
                Vacate(oldStart, size, released);
                moved += size;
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
    for (FreeNode* range = TreapFirst(m_free); range;
         range = TreapAbove(m_free, range->start))
    {
        if (range->noUse)
            continue;
        BlockNode* top = TreapBelow(m_blocks, range->start);
        uptr distance = 0;
        if (CanMove(top) && top->start + top->size == range->start)
            distance = AlignDown(range->priority, top->alignment);
        if (!top || distance < top->alignment)
        {
            range->noUse = true;
            continue;
        }

        // The run of back-to-back movable blocks ending at the range, highest first.
        const uptr limit = full ? uptr(0x20000) : 192 * distance;
        uptr runStart = range->start;
        uptr runBytes = 0;
        for (BlockNode* block = top; CanMove(block) && block->start + block->size == runStart &&
                                     distance % block->alignment == 0 && runBytes + block->size <= limit;
             block = TreapBelow(m_blocks, block->start))
        {
            runStart = block->start;
            runBytes += block->size;
        }
        if (runBytes == 0)
        {
            range->noUse = true;
            continue;
        }

        // The free range gives its first `distance` bytes to the run.
        const uptr rangeStart = range->start;
        const uptr rangeEnd = rangeStart + range->priority;
        TreapRemove(m_free, rangeStart);
        Memory::Free(range);
        --m_freeCount;
        m_freeBytes -= rangeEnd - rangeStart;
        if (rangeStart + distance < rangeEnd)
        {
            TreapInsert(m_free, NewFree(rangeStart + distance, rangeEnd - rangeStart - distance));
            m_freeBytes += rangeEnd - rangeStart - distance;
        }

        // Highest block first, so that each owner copies into bytes no lower block still needs.
        uptr cursor = rangeStart;
        while (cursor > runStart)
        {
            BlockNode* block = TreapBelow(m_blocks, cursor);
            const uptr oldStart = block->start;
            TreapRemove(m_blocks, oldStart);
            block->start = oldStart + distance;
            block->earliestMove = m_now + (full ? 0 : m_ageDelay);
            TreapInsert(m_blocks, block);
            block->callback(oldStart, block->start, block->user);
            moved += block->size;
            cursor = oldStart;
        }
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
