/*
 * Forwards waits, releases and signals to the platform object in m_handle. With a null handle the
 * calls that answer a bool give false, and Set and Reset do nothing.
 */
#include "core/WaitHandle.h"

void WaitHandle::Close()
{
    // The pointer is cleared afterwards because the destructor calls Close again and must not pass
    // on an object that is already closed.
    Platform::CloseWaitObject(m_handle);
    m_handle = nullptr;
}

bool WaitHandle::Wait(s32 timeoutMs)
{
    return m_handle && m_handle->Wait(timeoutMs);
}

Semaphore::Semaphore(s32 initialCount, s32 maximumCount)
    : WaitHandle(Platform::CreateSemaphoreObject(initialCount, maximumCount))
{
}

bool Semaphore::Release(s32 count)
{
    return m_handle && static_cast<Platform::SemaphoreObject*>(m_handle)->Release(count);
}

bool Semaphore::TryWait()
{
    return m_handle && static_cast<Platform::SemaphoreObject*>(m_handle)->TryWait();
}

Event::Event(bool manualReset, bool initiallySignalled)
    : WaitHandle(Platform::CreateEventObject(manualReset, initiallySignalled))
{
}

void Event::Set()
{
    if (m_handle)
        static_cast<Platform::EventObject*>(m_handle)->Set();
}

void Event::Reset()
{
    if (m_handle)
        static_cast<Platform::EventObject*>(m_handle)->Reset();
}
