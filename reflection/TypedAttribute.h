#pragma once

#include "reflection/AttributeTypeName.h"
#include "reflection/AttributeValue.h"

// The typed attribute families: TypedAttribute<T> knows how values of T are converted, compared,
// written, read and compiled; ReferenceAttribute<T> binds the value to a member at a fixed
// position from the object's Object part; AccessorAttribute<T,C> binds it to a getter and a
// setter of class C. Declarations allocate them with new (memory tag "Attribute"); the list of
// all attributes owns them.
template <class T>
class TypedAttribute : public Attribute
{
public:
    using Value = AttributeValue<T>;

    TypedAttribute(const char* name, bool readOnly) : Attribute(name, readOnly) {}

    const std::type_info& GetValueType() const override { return typeid(T); }
    void AppendValueTypeName(String& out, AttributeTypeName::HandleNamer namer) const override
    {
        AttributeTypeName::Of<T>::Append(out, namer);
    }
    void GetValueAsAny(Any& out, const Object* object) const override
    {
        out = Any::NewHolder(GetValue(object), MemoryTag::Object);
    }
    bool SetFromAny(Object* object, const Any& value) const override
    {
        if (!value.IsExactly(typeid(T)))
            return false;
        SetValue(object, *static_cast<const T*>(static_cast<Any::_TypedHolder<T>*>(value.GetHolder())->GetStorage()));
        return true;
    }
    bool IsDefault(const Object* object) const override
    {
        if constexpr (Value::kNeverDefault)
        {
            return false;
        }
        else
        {
            const T* fallback = GetDefault().template Get<T>();
            return fallback != nullptr && Value::Equal(GetValue(object), *fallback);
        }
    }
    void WriteDefault(OutputDataStream& stream) const override
    {
        const T* fallback = GetDefault().template Get<T>();
        if (fallback != nullptr)
        {
            Value::Write(stream, *fallback);
        }
        else
        {
            const T empty{};
            Value::Write(stream, empty);
        }
    }
    void WriteValue(const Object* object, OutputDataStream& stream) const override
    {
        Value::Write(stream, GetValue(object));
    }
    // A new holder is filled and then swapped in, so readers of the old default never see a
    // half-read value.
    void ReadDefault(InputDataStream& stream) override
    {
        T* value = nullptr;
        Any fresh = Any::_TypedHolder<T>::Create(MemoryTag::Object, value);
        Value::Read(stream, *value);
        SetDefaultAny(fresh);
    }
    bool CompileValue(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream) const override
    {
        return Value::Compile(words, bytes, stream);
    }

    virtual T GetValue(const Object* object) const = 0;
    virtual void SetValue(Object* object, const T& value) const = 0;
    // A new attribute of the same class and binding, with the given default.
    virtual Attribute* Clone(const T& defaultValue) const = 0;

    void SetDefault(const T& value) { SetDefaultAny(Any::NewHolder(value, MemoryTag::Object)); }
};

template <class T>
class ReferenceAttribute final : public TypedAttribute<T>
{
public:
    using Value = AttributeValue<T>;
    static constexpr u32 kMaxPosition = 0x3ffff;

    ReferenceAttribute(const char* name, bool readOnly, u32 position) : TypedAttribute<T>(name, readOnly)
    {
        this->AddFlags(kAttrMember | Value::kFlags);
        this->SetMemberWord((position & kMaxPosition) | (Value::kValueSize << 18));
    }
    ReferenceAttribute(const ReferenceAttribute&) = default;

    u32 GetPosition() const { return this->GetMemberWord() & kMaxPosition; }
    T& Member(Object* object) const { return *reinterpret_cast<T*>(reinterpret_cast<u8*>(object) + GetPosition()); }
    const T& Member(const Object* object) const
    {
        return *reinterpret_cast<const T*>(reinterpret_cast<const u8*>(object) + GetPosition());
    }

    T GetValue(const Object* object) const override { return Member(object); }
    void SetValue(Object* object, const T& value) const override { Member(object) = value; }
    Attribute* Clone(const T& defaultValue) const override
    {
        ReferenceAttribute* copy = new ReferenceAttribute(*this);
        copy->SetDefault(defaultValue);
        return copy;
    }
    bool IsDefault(const Object* object) const override
    {
        if constexpr (Value::kNeverDefault)
        {
            return false;
        }
        else
        {
            const T* fallback = this->GetDefault().template Get<T>();
            return fallback != nullptr && Value::Equal(Member(object), *fallback);
        }
    }
    void WriteValue(const Object* object, OutputDataStream& stream) const override
    {
        Value::Write(stream, Member(object));
    }
    void ReadValue(Object* object, InputDataStream& stream) const override { Value::Read(stream, Member(object)); }
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override
    {
        Value::Apply(cursor, Member(object), words, bytes);
    }
    Object* GetNestedObject(Object* object, const RTTIType* createType, bool create) const override
    {
        if constexpr (requires { Value::Nested(Member(object), createType, create); })
            return Value::Nested(Member(object), createType, create);
        else
            return nullptr;
    }
    const std::type_info* GetNestedTypeInfo() const override
    {
        if constexpr (requires { Value::NestedTypeInfo(); })
            return Value::NestedTypeInfo();
        else
            return nullptr;
    }
    const RTTIType* GetNestedType() const override
    {
        if constexpr (requires { Value::NestedType(); })
            return Value::NestedType();
        else
            return nullptr;
    }
};

template <class T, class C>
class AccessorAttribute final : public TypedAttribute<T>
{
public:
    using Value = AttributeValue<T>;
    using Getter = T (C::*)() const;
    using Setter = void (C::*)(const T&);

    // Without a setter the attribute is never written (flag 0x4 cleared) and reads are dropped.
    // A record or object value keeps the nested flag, so override paths may pass through it.
    AccessorAttribute(const char* name, bool readOnly, Getter getter, Setter setter)
        : TypedAttribute<T>(name, readOnly), m_getter(getter), m_setter(setter)
    {
        this->AddFlags(kAttrAccessor | (Value::kFlags & (kAttrPlainValue | kAttrCountedHandle | kAttrNested)));
        this->SetMemberWord(Value::kValueSize << 18);
        if (setter == nullptr)
            this->ClearFlags(kAttrWritten);
    }
    AccessorAttribute(const AccessorAttribute&) = default;

    T GetValue(const Object* object) const override { return (static_cast<const C*>(object)->*m_getter)(); }
    void SetValue(Object* object, const T& value) const override
    {
        if (m_setter != nullptr)
            (static_cast<C*>(object)->*m_setter)(value);
    }
    Attribute* Clone(const T& defaultValue) const override
    {
        AccessorAttribute* copy = new AccessorAttribute(*this);
        copy->SetDefault(defaultValue);
        return copy;
    }
    void ReadValue(Object* object, InputDataStream& stream) const override
    {
        T value = GetValue(object);
        Value::Read(stream, value);
        SetValue(object, value);
    }
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override
    {
        T value = GetValue(object);
        Value::Apply(cursor, value, words, bytes);
        SetValue(object, value);
    }
    // The record or class the value holds, so override paths can continue below it (there is no
    // nested object in place: paths go through a copy that is written back with the setter).
    const std::type_info* GetNestedTypeInfo() const override
    {
        if constexpr (requires { Value::NestedTypeInfo(); })
            return Value::NestedTypeInfo();
        else
            return nullptr;
    }
    const RTTIType* GetNestedType() const override
    {
        if constexpr (requires { Value::NestedType(); })
            return Value::NestedType();
        else
            return nullptr;
    }

private:
    Getter m_getter;
    Setter m_setter;
};
