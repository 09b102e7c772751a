#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <atomic>

// A shared object that keeps its own reference count, changed only with interlocked
// operations, and is deleted through its virtual destructor by the thread that takes the
// count to zero. A new object starts at zero: its first counted pointer takes the first reference.
class RefCounted
{
public:
    virtual ~RefCounted() = default;

    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    s32 GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Nothing for null; otherwise drops one reference and deletes the object at zero.
    static void Release(const RefCounted* object)
    {
        if (object != nullptr && object->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete object;
    }

protected:
    RefCounted() = default;
    // A copy is a new object: it starts uncounted.
    RefCounted(const RefCounted&) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

private:
    mutable std::atomic<s32> m_refCount{0};
};

// A counted pointer to T (a RefCounted): holds one reference while it points at an object.
// Moved bitwise by arrays, which it tolerates.
template <class T>
class RefCountedPtr
{
public:
    RefCountedPtr() = default;
    RefCountedPtr(T* object) : m_object(object)
    {
        if (m_object != nullptr)
            m_object->AddRef();
    }
    RefCountedPtr(const RefCountedPtr& other) : RefCountedPtr(other.m_object) {}
    RefCountedPtr(RefCountedPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~RefCountedPtr() { Release(); }

    RefCountedPtr& operator=(const RefCountedPtr& other)
    {
        Assign(other.m_object);
        return *this;
    }
    RefCountedPtr& operator=(RefCountedPtr&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }

    // Takes the new reference before dropping the old one, so assigning the object already
    // held leaves its count unchanged.
    void Assign(T* object)
    {
        if (object != nullptr)
            object->AddRef();
        T* old = m_object;
        m_object = object;
        RefCounted::Release(old);
    }

    // Drops the reference (deleting the object at zero) and becomes null.
    void Release()
    {
        T* old = m_object;
        m_object = nullptr;
        RefCounted::Release(old);
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const RefCountedPtr& other) const { return m_object == other.m_object; }

private:
    T* m_object = nullptr;
};

// An array of counted pointers; Free (and Clear) release every element before the storage goes.
template <class T>
class RefPtrArray : public Array<RefCountedPtr<T>>
{
public:
    using Array<RefCountedPtr<T>>::Array;

    void Clear() { this->Free(); }
};
