#pragma once

#include "core/Memory.h"
#include "core/Types.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

class RTTIObject;
class RTTIType;

// One value of any type, held by a shared, reference-counted holder. Holders never change
// type, and the value inside a holder that has been handed out is not changed: setters build
// a new holder. Counts are interlocked, so Any values may be copied on any thread.
class Any
{
public:
    class _Holder
    {
    public:
        _Holder(const std::type_info* typeKey, const std::type_info* secondKey, bool isPointer);
        virtual ~_Holder() = default;
        _Holder(const _Holder&) = delete;
        _Holder& operator=(const _Holder&) = delete;

        void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
        // Destroys the holder and frees its block when the last reference goes.
        void Release();
        u32 GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

        const std::type_info* GetTypeKey() const { return m_typeKey; }
        const std::type_info* GetSecondKey() const { return m_secondKey; }
        const RTTIType* GetReflectedType() const { return m_reflectedType; }
        bool IsPointer() const { return m_isPointer; }
        // The value inside the holder, or for a pointer holder the pointed-to object.
        virtual void* GetValueAddress() = 0;
        // The value's storage itself (for a pointer holder, the pointer variable).
        virtual void* GetStorage() = 0;

    private:
        std::atomic<u32> m_refCount{1};
        const std::type_info* m_typeKey;
        const std::type_info* m_secondKey;
        const RTTIType* m_reflectedType;
        bool m_isPointer;
    };

    template <class T>
    class _TypedHolder final : public _Holder
    {
    public:
        static constexpr bool kIsPointer =
            std::is_pointer_v<T> && (std::is_class_v<std::remove_pointer_t<T>> ||
                                     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>);

        template <class... Args>
        explicit _TypedHolder(Args&&... args)
            : _Holder(&typeid(T), SecondKey(), kIsPointer), m_value(std::forward<Args>(args)...)
        {
        }

        // A holder of a default-constructed value, filled in place through `value`.
        static Any Create(MemoryTag tag, T*& value)
        {
            _TypedHolder* holder = new (Memory::Alloc(sizeof(_TypedHolder), tag)) _TypedHolder();
            value = &holder->m_value;
            return Any(holder);
        }

        void* GetValueAddress() override
        {
            if constexpr (kIsPointer)
                return const_cast<void*>(static_cast<const void*>(m_value));
            else
                return &m_value;
        }
        void* GetStorage() override { return &m_value; }
        T& Value() { return m_value; }

    private:
        static const std::type_info* SecondKey()
        {
            if constexpr (std::is_pointer_v<T>)
                return &typeid(const std::remove_pointer_t<T>*);
            else
                return nullptr;
        }

        alignas(16) T m_value;
    };

    Any() = default;
    Any(const Any& other) : m_holder(other.m_holder)
    {
        if (m_holder != nullptr)
            m_holder->AddRef();
    }
    Any(Any&& other) noexcept : m_holder(std::exchange(other.m_holder, nullptr)) {}
    ~Any()
    {
        if (m_holder != nullptr)
            m_holder->Release();
    }
    Any& operator=(const Any& other)
    {
        Assign(other);
        return *this;
    }
    Any& operator=(Any&& other) noexcept
    {
        if (this != &other)
        {
            _Holder* old = std::exchange(m_holder, std::exchange(other.m_holder, nullptr));
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }

    // A new holder with a copy of the value; the Any owns its single reference.
    template <class T>
    static Any NewHolder(const T& value, MemoryTag tag = MemoryTag::Object)
    {
        return Any(new (Memory::Alloc(sizeof(_TypedHolder<T>), tag)) _TypedHolder<T>(value));
    }

    // Shares the other's holder; the old one is released after the new one is held.
    void Assign(const Any& other)
    {
        _Holder* held = other.m_holder;
        if (held != nullptr)
            held->AddRef();
        if (m_holder != nullptr)
            m_holder->Release();
        m_holder = held;
    }

    bool IsEmpty() const { return m_holder == nullptr; }

    // Whether the value can be used as a T: the same type, a T* holder asked for const T*, or a
    // pointer to a reflected class asked for a pointer to one of its bases. No numeric conversion.
    template <class T>
    bool IsType() const
    {
        return IsTypeInfo(typeid(T));
    }
    bool IsTypeInfo(const std::type_info& type) const;
    // Exactly the held type.
    bool IsExactly(const std::type_info& type) const { return m_holder != nullptr && *m_holder->GetTypeKey() == type; }

    // The value as a T, or null when IsType<T> answers false.
    template <class T>
    const T* Get() const
    {
        if (!IsType<T>())
            return nullptr;
        return static_cast<const T*>(ValueSlot());
    }

    // The address at which the value is used in place (for a pointer holder, the object).
    void* GetValueAddress() const { return m_holder != nullptr ? m_holder->GetValueAddress() : nullptr; }
    _Holder* GetHolder() const { return m_holder; }

    // Takes over a holder reference (the compiled words keep holders as raw pointers).
    static Any Adopt(_Holder* holder) { return Any(holder); }
    // Gives the reference up to the caller.
    _Holder* Detach() { return std::exchange(m_holder, nullptr); }

private:
    explicit Any(_Holder* holder) : m_holder(holder) {}
    const void* ValueSlot() const { return m_holder->GetStorage(); }

    _Holder* m_holder = nullptr;
};
