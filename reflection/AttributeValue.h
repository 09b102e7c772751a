#pragma once

#include "core/Enum.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/WString.h"
#include "reflection/Attribute.h"
#include "reflection/DataStream.h"

#include <cstring>
#include <type_traits>

// The text form, compiled form and default test of one attribute value type. Every value type
// that an attribute may hold has a specialisation (or a family below). Members:
//   kFlags          kind bits the bound families add (plain value, counted handle, nested...)
//   kNeverDefault   IsDefault always answers false
//   Write, Read     the text form
//   Equal           the default test
//   Compile, Apply  the compiled form: Compile reads text and appends words and bytes; Apply
//                   stores one value and advances the cursor by what it consumed
template <class T, class Enable = void>
struct AttributeValue;

namespace AttributeValueDetail
{
template <class T>
void AppendBytes(CompiledBytes& bytes, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    bytes.AppendRange(reinterpret_cast<const u8*>(&value), u32(sizeof(T)));
}

template <class T>
void LoadBytes(T& value, const u8* bytes)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(static_cast<void*>(&value), bytes, sizeof(T));
}

// A word that owns one reference of a holder.
template <class T>
void AppendHolder(CompiledWords& words, const T& value)
{
    Any any = Any::NewHolder(value, MemoryTag::Object);
    words.Add(uptr(any.Detach()));
}

template <class T>
const T& HolderValue(uptr word)
{
    return static_cast<Any::_TypedHolder<T>*>(reinterpret_cast<Any::_Holder*>(word))->Value();
}
} // namespace AttributeValueDetail

// Plain values of fixed size, compiled as their bytes.
template <class T>
struct PlainAttributeValue
{
    static constexpr u32 kFlags = kAttrPlainValue;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = u32(sizeof(T));

    static bool Compile(CompiledWords&, CompiledBytes& bytes, InputDataStream& stream)
    {
        T value{};
        AttributeValue<T>::Read(stream, value);
        AttributeValueDetail::AppendBytes(bytes, value);
        return true;
    }
    static void Apply(CompiledCursor& cursor, T& target, const uptr*, const u8* bytes)
    {
        AttributeValueDetail::LoadBytes(target, bytes);
        cursor.bytes += u32(sizeof(T));
    }
};

#define QUILL_SCALAR_ATTRIBUTE_VALUE(Type, WriteOp, ReadOp)                                                            \
    template <>                                                                                                        \
    struct AttributeValue<Type> : PlainAttributeValue<Type>                                                            \
    {                                                                                                                  \
        static void Write(OutputDataStream& stream, const Type& value) { stream.WriteOp(value); }                      \
        static void Read(InputDataStream& stream, Type& value) { stream.ReadOp(value); }                               \
        static bool Equal(const Type& a, const Type& b) { return a == b; }                                             \
    };

QUILL_SCALAR_ATTRIBUTE_VALUE(bool, WriteBool, ReadBool)
QUILL_SCALAR_ATTRIBUTE_VALUE(s8, WriteInt8, ReadInt8)
QUILL_SCALAR_ATTRIBUTE_VALUE(u8, WriteUInt8, ReadUInt8)
QUILL_SCALAR_ATTRIBUTE_VALUE(s16, WriteInt16, ReadInt16)
QUILL_SCALAR_ATTRIBUTE_VALUE(u16, WriteUInt16, ReadUInt16)
QUILL_SCALAR_ATTRIBUTE_VALUE(s32, WriteInt32, ReadInt32)
QUILL_SCALAR_ATTRIBUTE_VALUE(u32, WriteUInt32, ReadUInt32)
QUILL_SCALAR_ATTRIBUTE_VALUE(s64, WriteInt64, ReadInt64)
QUILL_SCALAR_ATTRIBUTE_VALUE(u64, WriteUInt64, ReadUInt64)
QUILL_SCALAR_ATTRIBUTE_VALUE(float, WriteFloat, ReadFloat)
QUILL_SCALAR_ATTRIBUTE_VALUE(double, WriteDouble, ReadDouble)

// Enumerations: written as the registered name of the value, read back through the registry.
template <class E>
struct AttributeValue<E, std::enable_if_t<std::is_enum_v<E>>> : PlainAttributeValue<E>
{
    static_assert(sizeof(E) == 4, "enumerations reach data files as 32-bit values");
    static void Write(OutputDataStream& stream, const E& value)
    {
        stream.WriteText(Enum::GetName(typeid(E), s32(value)));
    }
    static void Read(InputDataStream& stream, E& value)
    {
        String text(MemoryTag::String);
        stream.ReadString(text);
        value = E(Enum::GetValue(typeid(E), text.CStr()));
    }
    static bool Equal(const E& a, const E& b) { return a == b; }
};

template <>
struct AttributeValue<Name>
{
    static constexpr u32 kFlags = kAttrCountedHandle;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const Name& value) { stream.WriteName(value); }
    static void Read(InputDataStream& stream, Name& value) { stream.ReadName(value); }
    static bool Equal(const Name& a, const Name& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        Name value;
        stream.ReadName(value);
        AttributeValueDetail::AppendHolder(words, value);
        return true;
    }
    static void Apply(CompiledCursor& cursor, Name& target, const uptr* words, const u8*)
    {
        target = AttributeValueDetail::HolderValue<Name>(words[0]);
        cursor.words += 1;
    }
};

template <>
struct AttributeValue<String>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const String& value) { stream.WriteString(value); }
    static void Read(InputDataStream& stream, String& value) { stream.ReadString(value); }
    static bool Equal(const String& a, const String& b) { return std::strcmp(a.CStr(), b.CStr()) == 0; }
    // A 32-bit character count, then the characters without terminator.
    static bool Compile(CompiledWords&, CompiledBytes& bytes, InputDataStream& stream)
    {
        String value(MemoryTag::String);
        stream.ReadString(value);
        const u32 length = u32(value.Length());
        AttributeValueDetail::AppendBytes(bytes, length);
        if (length > 0)
            bytes.AppendRange(reinterpret_cast<const u8*>(value.CStr()), length);
        return true;
    }
    static void Apply(CompiledCursor& cursor, String& target, const uptr*, const u8* bytes)
    {
        u32 length = 0;
        AttributeValueDetail::LoadBytes(length, bytes);
        if (length == 0)
            target.Free();
        else
            target.Assign(reinterpret_cast<const char*>(bytes + 4), int(length));
        cursor.bytes += 4 + length;
    }
};

template <>
struct AttributeValue<WString>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const WString& value) { stream.WriteWString(value); }
    static void Read(InputDataStream& stream, WString& value) { stream.ReadWString(value); }
    static bool Equal(const WString& a, const WString& b) { return a == b; }
    // A 32-bit count, then the count 16-bit units.
    static bool Compile(CompiledWords&, CompiledBytes& bytes, InputDataStream& stream)
    {
        WString value(MemoryTag::String);
        stream.ReadWString(value);
        const u32 length = u32(value.Length());
        AttributeValueDetail::AppendBytes(bytes, length);
        if (length > 0)
            bytes.AppendRange(reinterpret_cast<const u8*>(value.CStr()), length * 2);
        return true;
    }
    static void Apply(CompiledCursor& cursor, WString& target, const uptr*, const u8* bytes)
    {
        u32 length = 0;
        AttributeValueDetail::LoadBytes(length, bytes);
        if (length == 0)
        {
            target.Free();
        }
        else
        {
            // The bytes carry no alignment, so the units are copied out before assigning.
            Array<char16_t> units(MemoryTag::String);
            units.Resize(length);
            std::memcpy(units.Data(), bytes + 4, size_t(length) * 2);
            target.Assign(units.Data(), int(length));
        }
        cursor.bytes += 4 + 2 * length;
    }
};

// Values written as a fixed number of components inside one vector bracket pair. A type opts
// in with a VectorComponents specialisation naming its component type and count.
template <class T>
struct VectorComponents;

template <class T>
struct AttributeValue<T, std::void_t<decltype(VectorComponents<T>::kCount)>> : PlainAttributeValue<T>
{
    using Component = typename VectorComponents<T>::Component;
    static constexpr u32 kCount = VectorComponents<T>::kCount;
    static_assert(sizeof(T) == sizeof(Component) * kCount);

    static void Write(OutputDataStream& stream, const T& value)
    {
        Component parts[kCount];
        std::memcpy(parts, &value, sizeof parts);
        stream.WriteDelimiter(kDelimVectorBegin);
        for (const Component& part : parts)
            AttributeValue<Component>::Write(stream, part);
        stream.WriteDelimiter(kDelimVectorEnd);
    }
    static void Read(InputDataStream& stream, T& value)
    {
        Component parts[kCount];
        std::memcpy(parts, &value, sizeof parts);
        stream.BeginVector();
        for (Component& part : parts)
            AttributeValue<Component>::Read(stream, part);
        stream.EndVector();
        std::memcpy(static_cast<void*>(&value), parts, sizeof parts);
    }
    static bool Equal(const T& a, const T& b)
    {
        if constexpr (VectorComponents<T>::kNeverDefault)
        {
            return false;
        }
        else
        {
            Component x[kCount];
            Component y[kCount];
            std::memcpy(x, &a, sizeof x);
            std::memcpy(y, &b, sizeof y);
            for (u32 i = 0; i < kCount; ++i)
                if (!(x[i] == y[i]))
                    return false;
            return true;
        }
    }
    static constexpr bool kNeverDefault = VectorComponents<T>::kNeverDefault;
};
