#pragma once

#include "core/Memory.h"
#include "reflection/CompiledAttributes.h"
#include "reflection/DataStream.h"
#include "reflection/TypedAttribute.h"

#include <type_traits>

class RTTIPrototype;

namespace AttributeValueDetail
{
// Compiles a nested object block into a new holder of CompiledAttributes in one word; on
// failure the word is removed again.
inline bool CompileNested(CompiledWords& words, InputDataStream& stream, const std::type_info* typeInfo,
                          const RTTIType* expected)
{
    CompiledAttributes* compiled = nullptr;
    Any holder = Any::_TypedHolder<CompiledAttributes>::Create(MemoryTag::Object, compiled);
    if (!compiled->Compile(stream, typeInfo, expected))
        return false;
    words.Add(uptr(holder.Detach()));
    return true;
}

inline const CompiledAttributes& NestedCompiled(uptr word)
{
    return HolderValue<CompiledAttributes>(word);
}
} // namespace AttributeValueDetail

// A pointer to a reflected object: written as the whole object (type name and block), null as
// an empty value. Reading fills the object already pointed to or creates one; only a kind of
// the pointee class is accepted.
template <class P>
struct AttributeValue<P*, std::enable_if_t<std::is_base_of_v<RTTIObject, P> && !std::is_base_of_v<RTTIPrototype, P>>>
{
    static constexpr u32 kFlags = kAttrNested | kAttrObjectPointer;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, P* const& value)
    {
        if (value == nullptr)
            stream.WriteNull();
        else
            DataStream::WriteObject(stream, *value);
    }
    // An empty value clears the pointer; the object it held is its owner's to destroy.
    static void Read(InputDataStream& stream, P*& value)
    {
        if (stream.ReadNull())
        {
            value = nullptr;
            return;
        }
        RTTIObject* slot = value;
        if (RTTIObject::CreateFromStream(stream, slot, P::StaticType()))
            value = static_cast<P*>(slot);
    }
    static bool Equal(P* const& a, P* const& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        return AttributeValueDetail::CompileNested(words, stream, &typeid(P), P::StaticType());
    }
    static void Apply(CompiledCursor& cursor, P*& target, const uptr* words, const u8*)
    {
        cursor.words += 1;
        const CompiledAttributes& compiled = AttributeValueDetail::NestedCompiled(words[0]);
        if (target == nullptr)
        {
            const RTTIType* type = compiled.GetRTTIType();
            if (type == nullptr || !RTTIType::IsKindOf(type, P::StaticType()))
                return;
            target = static_cast<P*>(type->CreateInstance());
            if (target == nullptr)
                return;
        }
        (void)compiled.Apply(target, target->GetType());
    }
    static Object* Nested(P*& target, const RTTIType* createType, bool create)
    {
        if (target == nullptr && create && createType != nullptr && RTTIType::IsKindOf(createType, P::StaticType()))
            target = static_cast<P*>(createType->CreateInstance());
        return target;
    }
    static const std::type_info* NestedTypeInfo() { return &typeid(P); }
    static const RTTIType* NestedType() { return P::StaticType(); }
};

// A record held by value: a class with its own attribute list, written as a block named by its class.
template <class R>
struct AttributeValue<R, std::enable_if_t<std::is_base_of_v<Object, R> && !std::is_base_of_v<RTTIObject, R>>>
{
    static constexpr u32 kFlags = kAttrNested;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const R& value)
    {
        Attribute::WriteTyped(stream, R::ClassName(), &value, R::GetAttributes());
    }
    static void Read(InputDataStream& stream, R& value) { Attribute::ReadTyped(stream, &value, R::GetAttributes()); }
    static bool Equal(const R&, const R&) { return false; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        R::GetAttributes(); // registers the list under the record's type records
        return AttributeValueDetail::CompileNested(words, stream, &typeid(R), nullptr);
    }
    static void Apply(CompiledCursor& cursor, R& target, const uptr* words, const u8*)
    {
        cursor.words += 1;
        (void)AttributeValueDetail::NestedCompiled(words[0]).Apply(&target, nullptr);
    }
    static Object* Nested(R& target, const RTTIType*, bool) { return &target; }
    static const std::type_info* NestedTypeInfo() { return &typeid(R); }
};

// A pointer to a record (a class with its own attribute list, not a run-time typed object) that
// its holder owns: written as the record's block, an absent record as an empty value. Reading an
// empty value leaves the pointer as it is; a block fills the record pointed to, or a default one
// made for the holder (Memory::New, tag Object; the holder frees it with Memory::Delete).
template <class R>
struct AttributeValue<R*, std::enable_if_t<std::is_base_of_v<Object, R> && !std::is_base_of_v<RTTIObject, R>>>
{
    static constexpr u32 kFlags = kAttrNested;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, R* const& value)
    {
        if (value == nullptr)
            stream.WriteNull();
        else
            AttributeValue<R>::Write(stream, *value);
    }
    static void Read(InputDataStream& stream, R*& value)
    {
        if (stream.ReadNull())
            return;
        AttributeValue<R>::Read(stream, *Made(value));
    }
    static bool Equal(R* const& a, R* const& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        return AttributeValue<R>::Compile(words, bytes, stream);
    }
    static void Apply(CompiledCursor& cursor, R*& target, const uptr* words, const u8* bytes)
    {
        AttributeValue<R>::Apply(cursor, *Made(target), words, bytes);
    }
    static Object* Nested(R*& target, const RTTIType*, bool create)
    {
        return target != nullptr || !create ? target : Made(target);
    }
    static const std::type_info* NestedTypeInfo() { return &typeid(R); }

private:
    static R* Made(R*& target)
    {
        if (target == nullptr)
            target = Memory::New<R>(MemoryTag::Object);
        return target;
    }
};
