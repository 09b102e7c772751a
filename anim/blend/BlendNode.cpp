/*
 * Gives nodes and their iterators tagged memory aligned to 16 bytes, and numbers the nodes from
 * one shared counter.
 */
#include "anim/blend/BlendNode.h"

#include "core/Memory.h"

#include <atomic>

namespace
{
std::atomic<u32> s_lastNodeId{0};
} // namespace

BlendNode::BlendNode(Kind k) : kind(k), id(TakeNextId()) {}

// fetch_add returns the old value, hence the + 1: a counter at 0 gives id 1. Relaxed order is
// enough, as ids only have to differ.
u32 BlendNode::TakeNextId() { return s_lastNodeId.fetch_add(1, std::memory_order_relaxed) + 1; }

BlendNode::NodeIterator* BlendNode::CreateIterator() const { return new NodeIterator; }

void* BlendNode::NodeIterator::operator new(size_t size) noexcept
{
    return Memory::AllocAligned(size, 16, MemoryTag::TitleMisc);
}

void BlendNode::NodeIterator::operator delete(void* block) noexcept
{
    if (block)
        Memory::Free(block);
}

void* BlendNode::Allocate(size_t size) { return Memory::AllocAligned(size, 16, MemoryTag::AnimRuntime); }

void BlendNode::operator delete(void* block) noexcept
{
    if (block)
        Memory::Free(block);
}
