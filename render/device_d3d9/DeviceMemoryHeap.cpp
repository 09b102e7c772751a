/*
 * Delays freeing memory blocks until the second flush after they were handed in, using two lists
 * under one lock.
 */
#include "render/device_d3d9/DeviceMemoryHeap.h"

#include "core/Memory.h"

DeviceMemoryHeap* DeviceMemoryHeap::s_instance = nullptr;

DeviceMemoryHeap::~DeviceMemoryHeap()
{
    for (Array<Block>* list : {&m_blocksFreedCurrent, &m_blocksFreedPrevious})
    {
        for (const Block& block : *list)
            Memory::Free(block.pointer);
        list->Free();
    }
    if (s_instance == this)
        s_instance = nullptr;
}

void DeviceMemoryHeap::FreeBlock(void* block)
{
    if (!block)
        return;
    ScopedLock lock(m_lock);
    m_blocksFreedCurrent.Add(Block{block, MemoryTag::Mesh});
}

void DeviceMemoryHeap::FlushDeferredFrees()
{
    ScopedLock lock(m_lock);
    for (const Block& block : m_blocksFreedPrevious)
        Memory::Free(block.pointer);
    // Emptied before the swap, so the freed pointers do not return as the current list and get
    // freed again.
    m_blocksFreedPrevious.Resize(0);
    m_blocksFreedPrevious.Swap(m_blocksFreedCurrent);
}
