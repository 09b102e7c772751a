#pragma once

#include "core/Memory.h"

#include <new>

template <class T>
Thread::StartClosure* Thread::MakeBoundClosure(T* object, typename BoundStartClosureImpl<T>::Member member)
{
    void* memory = Memory::Alloc(sizeof(BoundStartClosureImpl<T>), MemoryTag::Thread);
    return new (memory) BoundStartClosureImpl<T>(object, member);
}
