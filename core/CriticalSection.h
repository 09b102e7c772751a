#pragma once

#include "platform/PlatformSync.h"

// A lock embedded in its owner, re-entrant for the thread that holds it. Every lock of the
// engine spins 0 times before it sleeps, so there is no spin count to choose.
class CriticalSection final
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_section.Enter(); }
    bool TryEnter() { return m_section.TryEnter(); }
    void Leave() { m_section.Leave(); }

private:
    Platform::CriticalSectionObject m_section;
};

// Holds a critical section for the rest of the scope.
class ScopedLock final
{
public:
    explicit ScopedLock(CriticalSection& section) : m_section(&section) { m_section->Enter(); }
    ~ScopedLock() { m_section->Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* m_section;
};
