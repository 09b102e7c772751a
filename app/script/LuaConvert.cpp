#include "app/script/LuaConvert.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/LuaNumber.h"
#include "core/Array.h"
#include "core/ByteUtil.h"
#include "core/EntityRef.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "core/Matrix.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Shapes.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"

#include <lua.hpp>

#include <cstring>

// A Lua error unwinds with longjmp past C++ destructors. The only errors raised here are the
// argument errors of an object (SetAttribute's first argument) and of an entity reference, each
// read before any Name, value holder, handle or array is made.

namespace
{
constexpr int kArg = 3;

// The numbers of one value, in the order scripts see them.
int Components(float value, double* out)
{
    out[0] = value;
    return 1;
}
int Components(s32 value, double* out)
{
    out[0] = value;
    return 1;
}
int Components(u32 value, double* out)
{
    out[0] = s32(value); // the bits read as signed: 4294967295 is -1
    return 1;
}
int Components(const vec2& v, double* out)
{
    out[0] = v.x;
    out[1] = v.y;
    return 2;
}
int Components(const vec3& v, double* out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return 3;
}
int Components(const Euler& e, double* out)
{
    out[0] = e.x;
    out[1] = e.y;
    out[2] = e.z;
    return 3;
}
int Components(const Color& c, double* out)
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
    return 4;
}
int Components(const Box3& b, double* out)
{
    Components(b.min, out);
    Components(b.max, out + 3);
    return 6;
}
int Components(const OrientedBox3& b, double* out)
{
    Components(b.frame.Row(3), out);
    Components(b.halfExtents, out + 3);
    Components(Euler::FromMatrix(b.frame), out + 6);
    return 9;
}

template <class T>
constexpr int kWidth = 1;
template <>
constexpr int kWidth<vec2> = 2;
template <>
constexpr int kWidth<vec3> = 3;
template <>
constexpr int kWidth<Euler> = 3;
template <>
constexpr int kWidth<Color> = 4;
template <>
constexpr int kWidth<Box3> = 6;
template <>
constexpr int kWidth<OrientedBox3> = 9;

// One value: its numbers flat, or a table of them when it has several.
template <class T>
void PushOne(lua_State* state, const T& value, bool flat)
{
    if constexpr (std::is_same_v<T, bool>)
    {
        lua_pushboolean(state, value ? 1 : 0);
    }
    else if constexpr (std::is_same_v<T, RTTIObject*>)
    {
        Lua::PushRTTIObject(state, value);
    }
    else
    {
        double numbers[9];
        const int count = Components(value, numbers);
        if (count == 1 || flat)
        {
            for (int i = 0; i < count; ++i)
                lua_pushnumber(state, numbers[i]);
            return;
        }
        lua_createtable(state, count, 0);
        for (int i = 0; i < count; ++i)
        {
            lua_pushnumber(state, numbers[i]);
            lua_rawseti(state, -2, i + 1);
        }
    }
}

template <class T>
int PushValue(lua_State* state, const T& value, bool flat)
{
    PushOne(state, value, flat);
    return flat ? kWidth<T> : 1;
}

template <class T>
int PushArray(lua_State* state, const Array<T>& values, bool flat, bool enumIndexed)
{
    const u32 count = values.Count();
    if (flat)
    {
        const u32 total = count * u32(kWidth<T>);
        if (total > 8000 || !lua_checkstack(state, int(total)))
        {
            Log::Get().Printf(kLogLua, kLogWarning, "%u values are too many for the flat form", total);
            return 0;
        }
        for (const T& value : values)
            PushOne(state, value, true);
        return int(total);
    }
    lua_createtable(state, int(count), 0);
    for (u32 i = 0; i < count; ++i)
    {
        // A null object leaves its key empty.
        if (enumIndexed)
        {
            Lua::PushIntToken(state, s32(i));
            PushOne(state, values[i], false);
            lua_rawset(state, -3);
        }
        else
        {
            PushOne(state, values[i], false);
            lua_rawseti(state, -2, int(i + 1));
        }
    }
    return 1;
}

s32* LuaRefMember(const Attribute& attribute, RTTIObject* object)
{
    const u32 position = attribute.GetMemberWord() & 0x3ffffu;
    return reinterpret_cast<s32*>(reinterpret_cast<u8*>(static_cast<Object*>(object)) + position);
}

void PushText(lua_State* state, const Attribute& attribute, RTTIObject* object)
{
    TextOutputDataStream stream;
    attribute.WriteValue(object, stream);
    const String& text = stream.Finish();
    lua_pushlstring(state, text.CStr(), text.Length());
}

// The 32-bit value of an enumeration holder (enumerations are stored in 32 bits).
s32 EnumValue(const Any& value)
{
    s32 result = 0;
    std::memcpy(&result, value.GetHolder()->GetStorage(), sizeof(result));
    return result;
}

// Readers of one value at a stack position: false when the value is not in an accepted form.
bool IsNumberAt(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TNUMBER;
}

bool ReadFloats(lua_State* state, int index, int count, float* out)
{
    for (int i = 0; i < count; ++i)
    {
        if (!IsNumberAt(state, index + i))
            return false;
        out[i] = float(lua_tonumber(state, index + i));
    }
    return true;
}

// A table of exactly `count` numbers at index.
bool ReadFloatTable(lua_State* state, int index, int count, float* out)
{
    if (!lua_istable(state, index) || int(lua_objlen(state, index)) != count)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
    {
        lua_rawgeti(state, index, i + 1);
        ok = IsNumberAt(state, -1);
        out[i] = float(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    return ok;
}

// A vector of `width` numbers: separate arguments when there are enough of them, else one table
// when it is the last and only value argument.
bool ReadVector(lua_State* state, int index, int argCount, int width, float* out)
{
    if (argCount >= index + width - 1)
        return ReadFloats(state, index, width, out);
    if (argCount == index)
        return ReadFloatTable(state, index, width, out);
    return false;
}

bool ReadElement(lua_State* state, int index, bool& out)
{
    if (!lua_isboolean(state, index))
        return false;
    out = lua_toboolean(state, index) != 0;
    return true;
}
bool ReadElement(lua_State* state, int index, s32& out)
{
    if (!IsNumberAt(state, index))
        return false;
    out = Lua::TruncateToS32(lua_tonumber(state, index));
    return true;
}
bool ReadElement(lua_State* state, int index, u32& out)
{
    if (!IsNumberAt(state, index))
        return false;
    out = u32(Lua::TruncateToS32(lua_tonumber(state, index)));
    return true;
}
bool ReadElement(lua_State* state, int index, float& out)
{
    if (!IsNumberAt(state, index))
        return false;
    out = float(lua_tonumber(state, index));
    return true;
}
bool ReadElement(lua_State* state, int index, vec2& out)
{
    return ReadFloatTable(state, index, 2, &out.x);
}
bool ReadElement(lua_State* state, int index, vec3& out)
{
    return ReadFloatTable(state, index, 3, &out.x);
}
bool ReadElement(lua_State* state, int index, String& out)
{
    if (lua_type(state, index) != LUA_TSTRING)
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    out.Assign(text, s32(length));
    return true;
}
bool ReadElement(lua_State* state, int index, Name& out)
{
    if (lua_type(state, index) != LUA_TSTRING)
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    out = Name::Intern(text, u32(length), Name::CopyText);
    return true;
}

// Reads an array from a table (one argument that is a table) or from arguments 3 on; false when
// an element is not accepted. Fewer than 3 arguments, or an empty table, give an empty array.
template <class T>
bool ReadArray(lua_State* state, int argCount, Array<T>& out)
{
    if (argCount < kArg)
        return true;
    if (argCount == kArg && lua_istable(state, kArg))
    {
        const int count = int(lua_objlen(state, kArg));
        out.Reserve(u32(count));
        for (int i = 1; i <= count; ++i)
        {
            lua_rawgeti(state, kArg, i);
            T element{};
            const bool ok = ReadElement(state, lua_gettop(state), element);
            lua_pop(state, 1);
            if (!ok)
                return false;
            out.Add(static_cast<T&&>(element));
        }
        return true;
    }
    out.Reserve(u32(argCount - kArg + 1));
    for (int index = kArg; index <= argCount; ++index)
    {
        T element{};
        if (!ReadElement(state, index, element))
            return false;
        out.Add(static_cast<T&&>(element));
    }
    return true;
}

template <class T>
bool SetArray(lua_State* state, int argCount, RTTIObject* object, const Attribute& attribute)
{
    Array<T> values(MemoryTag::Lua);
    if (ReadArray(state, argCount, values))
        attribute.SetFromAny(object, Any::NewHolder(values, MemoryTag::Lua));
    return true;
}

// The plain value types whose attributes are read and written straight through their typed
// attribute, without value holders: the same values GetValueAsAny and SetFromAny would carry.
enum class Kind : u8
{
    Other,
    Bool,
    Int,
    UInt,
    Float,
    Vec2,
    Vec3,
    Euler,
    Color,
};

template <class T>
bool IsTyped(const Attribute& attribute, const std::type_info& type)
{
    return type == typeid(T) && dynamic_cast<const TypedAttribute<T>*>(&attribute) != nullptr;
}

// A script reference attribute holds an s32 but is set and read as a reference: never plain.
Kind Classify(const Attribute& attribute)
{
    if ((attribute.GetFlags() & Lua::kAttrLuaRef) != 0)
        return Kind::Other;
    const std::type_info& type = attribute.GetValueType();
    if (IsTyped<vec3>(attribute, type))
        return Kind::Vec3;
    if (IsTyped<float>(attribute, type))
        return Kind::Float;
    if (IsTyped<s32>(attribute, type))
        return Kind::Int;
    if (IsTyped<bool>(attribute, type))
        return Kind::Bool;
    if (IsTyped<u32>(attribute, type))
        return Kind::UInt;
    if (IsTyped<vec2>(attribute, type))
        return Kind::Vec2;
    if (IsTyped<Euler>(attribute, type))
        return Kind::Euler;
    if (IsTyped<Color>(attribute, type))
        return Kind::Color;
    return Kind::Other;
}

// Attributes live until the process ends, so their addresses key a small cache of their kinds.
struct KindEntry
{
    const Attribute* attribute;
    Kind kind;
};
KindEntry s_kinds[512];

Kind KindOf(const Attribute& attribute)
{
    KindEntry& entry = s_kinds[(uptr(&attribute) >> 4) & 511];
    if (entry.attribute != &attribute)
        entry = KindEntry{&attribute, Classify(attribute)};
    return entry.kind;
}

template <class T>
const TypedAttribute<T>& Typed(const Attribute& attribute)
{
    return static_cast<const TypedAttribute<T>&>(attribute);
}

template <class T>
int PushTyped(lua_State* state, const Attribute& attribute, RTTIObject* object, bool flat)
{
    return PushValue(state, Typed<T>(attribute).GetValue(object), flat);
}

// Answers -1 for an attribute of another kind.
int PushTypedDirectly(lua_State* state, const Attribute& attribute, RTTIObject* object, bool flat)
{
    switch (KindOf(attribute))
    {
    case Kind::Bool:
        return PushTyped<bool>(state, attribute, object, flat);
    case Kind::Int:
        return PushTyped<s32>(state, attribute, object, flat);
    case Kind::UInt:
        return PushTyped<u32>(state, attribute, object, flat);
    case Kind::Float:
        return PushTyped<float>(state, attribute, object, flat);
    case Kind::Vec2:
        return PushTyped<vec2>(state, attribute, object, flat);
    case Kind::Vec3:
        return PushTyped<vec3>(state, attribute, object, flat);
    case Kind::Euler:
        return PushTyped<Euler>(state, attribute, object, flat);
    case Kind::Color:
        return PushTyped<Color>(state, attribute, object, flat);
    case Kind::Other:
        break;
    }
    return -1;
}

template <class T>
void SetTyped(RTTIObject* object, const Attribute& attribute, const T& value)
{
    if (KindOf(attribute) != Kind::Other)
        Typed<T>(attribute).SetValue(object, value);
    else
        attribute.SetFromAny(object, Any::NewHolder(value, MemoryTag::Lua));
}

// A vector attribute set from its numbers, flat or in one table; left unchanged when the
// arguments are in neither form. Every type is checked before any number is read. Numbers in all
// `width` argument slots can only be the flat form; anything else is the table form only when the
// table is the last argument.
template <class T>
[[gnu::always_inline]] inline void SetVectorDirectly(lua_State* state, RTTIObject* object, const Attribute& attribute)
{
    constexpr int width = kWidth<T>;
    float v[4] = {};
    bool flat = true;
#pragma GCC unroll 4
    for (int i = 0; i < width && flat; ++i)
        flat = IsNumberAt(state, kArg + i);
    if (flat)
    {
#pragma GCC unroll 4
        for (int i = 0; i < width; ++i)
            v[i] = float(lua_tonumber(state, kArg + i));
    }
    else if (lua_gettop(state) != kArg || !ReadFloatTable(state, kArg, width, v))
    {
        return;
    }
    if constexpr (width == 2)
        Typed<T>(attribute).SetValue(object, T(v[0], v[1]));
    else if constexpr (width == 3)
        Typed<T>(attribute).SetValue(object, T(v[0], v[1], v[2]));
    else
        Typed<T>(attribute).SetValue(object, T(v[0], v[1], v[2], v[3]));
}

// The attributes of the plain kinds, set without value holders; false for another kind.
[[gnu::always_inline]] inline bool SetTypedDirectly(lua_State* state, RTTIObject* object, const Attribute& attribute,
                                                    Kind kind)
{
    switch (kind)
    {
    case Kind::Bool:
        if (lua_isboolean(state, kArg))
            Typed<bool>(attribute).SetValue(object, lua_toboolean(state, kArg) != 0);
        return true;
    case Kind::Int:
    case Kind::UInt:
        if (IsNumberAt(state, kArg))
        {
            const s32 value = Lua::TruncateToS32(lua_tonumber(state, kArg));
            if (kind == Kind::Int)
                Typed<s32>(attribute).SetValue(object, value);
            else
                Typed<u32>(attribute).SetValue(object, u32(value));
        }
        return true;
    case Kind::Float:
        if (IsNumberAt(state, kArg))
            Typed<float>(attribute).SetValue(object, float(lua_tonumber(state, kArg)));
        return true;
    case Kind::Vec2:
        SetVectorDirectly<vec2>(state, object, attribute);
        return true;
    case Kind::Vec3:
        SetVectorDirectly<vec3>(state, object, attribute);
        return true;
    case Kind::Euler:
        SetVectorDirectly<Euler>(state, object, attribute);
        return true;
    case Kind::Color:
        SetVectorDirectly<Color>(state, object, attribute);
        return true;
    case Kind::Other:
        break;
    }
    return false;
}

// Attribute lookups by the script's name string. Lua keeps one string object per text while it
// lives, so its address keys a small cache together with the function that hands out the class's
// attribute list: one static list per function for the life of the process, shared by the types
// of reloaded prototypes, which come and go. A hit is confirmed by comparing the texts, so a
// string collected and replaced at the same address cannot give a wrong attribute.
struct AttributeCacheEntry
{
    RTTIGetAttributes list;
    const char* text;
    size_t length;
    const char* name; // the attribute's name text, kept here to spare two reads on a hit
    Attribute* attribute;
    Kind kind; // the attribute's, kept here to spare its own look-up
};
AttributeCacheEntry s_attributeCache[256];

Attribute* FindAttributeUncached(const RTTIType* type, const char* text, size_t length)
{
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    return name.IsEmpty() ? nullptr : type->FindAttribute(name);
}

// The attribute named at index, with its kind; inline in the setter, the most called of its users.
[[gnu::always_inline]] inline Attribute* AttributeArg(lua_State* state, const RTTIObject* object, int index, Kind& kind)
{
    const RTTIType* type = object->GetType();
    const RTTIGetAttributes list = type->GetAttributesFunction(); // null: no attributes, nothing cached
    // A number becomes its text in its stack slot, which names no attribute; other values read
    // as the empty text.
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    if (text == nullptr)
        text = "";
    // Only classes with a list fill entries, and no text is null: an empty entry matches nothing.
    AttributeCacheEntry& entry = s_attributeCache[((uptr(text) >> 4) ^ (uptr(list) >> 4)) & 255];
    if (entry.list == list && entry.text == text && entry.length == length &&
        (length == 0 || SameBytes(entry.name, text, u32(length))))
    {
        kind = entry.kind;
        return entry.attribute;
    }
    Attribute* attribute = FindAttributeUncached(type, text, length);
    kind = attribute != nullptr ? KindOf(*attribute) : Kind::Other;
    if (attribute != nullptr && list != nullptr)
        entry = AttributeCacheEntry{list, text, length, attribute->GetName().Text(), attribute, kind};
    return attribute;
}

bool SetEnumeration(lua_State* state, RTTIObject* object, const Attribute& attribute, const std::type_info& type)
{
    s32 value = 0;
    if (lua_type(state, kArg) == LUA_TSTRING)
    {
        if (!Enum::TryGetValue(type, lua_tostring(state, kArg), value))
            return true;
    }
    else if (lua_islightuserdata(state, kArg))
    {
        value = s32(u32(uptr(lua_touserdata(state, kArg))));
    }
    else
    {
        return true;
    }
    // A fresh holder of the attribute's own type, owned here alone, takes the new value.
    Any current;
    attribute.GetValueAsAny(current, object);
    if (current.IsEmpty() || current.GetHolder()->GetRefCount() != 1)
        return true;
    std::memcpy(current.GetHolder()->GetStorage(), &value, sizeof(value));
    attribute.SetFromAny(object, current);
    return true;
}

// A pointer to a prototype class (the slot of a counted prototype reference): the attribute's
// value type is the pointer record of a class below RTTIPrototype.
bool IsPrototypeSlot(const std::type_info& type)
{
    const RTTIType* pointee = RTTIType::FindByTypeInfo(&type);
    return pointee != nullptr && pointee->GetPointerTypeInfo() != nullptr && *pointee->GetPointerTypeInfo() == type &&
           RTTIType::IsKindOf(pointee, RTTIPrototype::StaticType());
}

// Classes below RTTIPrototype derive from it alone, so the slot's pointer and the base pointer
// share one address.
RTTIPrototype* PrototypeIn(const Any& value)
{
    return static_cast<RTTIPrototype*>(static_cast<RTTIObject*>(value.GetValueAddress()));
}

// A prototype of a "Proto" table that fits a slot of the type (any slot when null); null for
// anything else.
RTTIPrototype* ReadPrototype(lua_State* state, int index, const std::type_info* slotType)
{
    if (!lua_istable(state, index))
        return nullptr;
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, index);
    if (prototype == nullptr || slotType == nullptr)
        return prototype;
    return RTTIType::IsKindOfTypeInfo(prototype->GetType(), slotType) ? prototype : nullptr;
}

// The slot holds one reference: the new prototype gains it before the old one drops its own.
// A fresh holder of the slot's own pointer type, owned here alone, carries the new pointer.
void SetPrototypeSlot(lua_State* state, RTTIObject* object, const Attribute& attribute, const std::type_info& type)
{
    RTTIPrototype* prototype = ReadPrototype(state, kArg, &type);
    Any current;
    attribute.GetValueAsAny(current, object);
    if (current.IsEmpty() || current.GetHolder()->GetRefCount() != 1)
        return;
    RTTIPrototype* old = PrototypeIn(current);
    if (prototype != nullptr)
        prototype->AddRef();
    void* pointer = static_cast<RTTIObject*>(prototype);
    std::memcpy(current.GetHolder()->GetStorage(), &pointer, sizeof(pointer));
    attribute.SetFromAny(object, current);
    if (old != nullptr)
        old->Release();
}

// Every element a "Proto" table naming a prototype, from one table or from the arguments;
// nothing is set when one is not. The array holds one reference per element.
void SetPrototypeArray(lua_State* state, int argCount, RTTIObject* object, const Attribute& attribute)
{
    Array<RTTIPrototype*> values(MemoryTag::Lua);
    bool ok = true;
    if (argCount == kArg && lua_istable(state, kArg))
    {
        const int count = int(lua_objlen(state, kArg));
        values.Reserve(u32(count));
        for (int i = 1; i <= count && ok; ++i)
        {
            lua_rawgeti(state, kArg, i);
            RTTIPrototype* prototype = ReadPrototype(state, lua_gettop(state), nullptr);
            lua_pop(state, 1);
            ok = prototype != nullptr;
            values.Add(prototype);
        }
    }
    else
    {
        for (int index = kArg; index <= argCount && ok; ++index)
        {
            RTTIPrototype* prototype = ReadPrototype(state, index, nullptr);
            ok = prototype != nullptr;
            values.Add(prototype);
        }
    }
    if (!ok)
        return;
    Any old;
    attribute.GetValueAsAny(old, object);
    for (RTTIPrototype* prototype : values)
        prototype->AddRef();
    attribute.SetFromAny(object, Any::NewHolder(values, MemoryTag::Lua));
    if (const Array<RTTIPrototype*>* previous = old.Get<Array<RTTIPrototype*>>())
    {
        for (RTTIPrototype* prototype : *previous)
        {
            if (prototype != nullptr)
                prototype->Release();
        }
    }
}

// A table naming a live entity, nil or another value for none. Raises the argument error for a
// table that is no script object or names a component, so it runs before any handle is made.
RTTIObject* ReadEntity(lua_State* state)
{
    const Lua::EntityHooks& hooks = Lua::GetEntityHooks();
    if (!lua_istable(state, kArg) || hooks.entityType == nullptr)
        return nullptr;
    return Lua::GetRTTIObjectArg(state, kArg, hooks.entityType, false);
}

void SetEntityRef(RTTIObject* entity, RTTIObject* object, const Attribute& attribute)
{
    const Lua::EntityHooks& hooks = Lua::GetEntityHooks();
    EntityRef handle;
    if (entity != nullptr && hooks.entityOfObject != nullptr)
        EntityRef::FromObject(hooks.entityOfObject(entity), handle);
    attribute.SetFromAny(object, Any::NewHolder(handle, MemoryTag::Lua));
}

void PushEntityRef(lua_State* state, EntityRef handle)
{
    Entity* entity = handle.Get();
    const Lua::EntityHooks& hooks = Lua::GetEntityHooks();
    Lua::PushRTTIObject(state,
                        entity != nullptr && hooks.objectOfEntity != nullptr ? hooks.objectOfEntity(entity) : nullptr);
}

bool SetFromText(lua_State* state, RTTIObject* object, const Attribute& attribute)
{
    if (!lua_isstring(state, kArg))
        return false;
    size_t length = 0;
    lua_pushvalue(state, kArg); // a number's text is made on this copy, not on the argument
    const char* text = lua_tolstring(state, -1, &length);
    {
        TextInputDataStream stream(text, int(length));
        attribute.ReadValue(object, stream);
    }
    lua_pop(state, 1);
    return true;
}

} // namespace

int Lua::PushAttributeValue(lua_State* state, const Attribute& attribute, RTTIObject* object, bool flat,
                            bool enumIndexed)
{
    if ((attribute.GetFlags() & kAttrLuaRef) != 0)
    {
        const s32 reference = *LuaRefMember(attribute, object);
        if (reference == kNoRef)
            lua_pushnil(state);
        else
            lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
        return 1;
    }

    const int pushed = PushTypedDirectly(state, attribute, object, flat);
    if (pushed >= 0)
        return pushed;

    Any value;
    attribute.GetValueAsAny(value, object);
    if (value.IsEmpty())
    {
        PushText(state, attribute, object);
        return 1;
    }
    if (const Array<bool>* v = value.Get<Array<bool>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<s32>* v = value.Get<Array<s32>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<u32>* v = value.Get<Array<u32>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<float>* v = value.Get<Array<float>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<vec2>* v = value.Get<Array<vec2>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<vec3>* v = value.Get<Array<vec3>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<Box3>* v = value.Get<Array<Box3>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<OrientedBox3>* v = value.Get<Array<OrientedBox3>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<Euler>* v = value.Get<Array<Euler>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<Color>* v = value.Get<Array<Color>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const Array<RTTIObject*>* v = value.Get<Array<RTTIObject*>>())
        return PushArray(state, *v, flat, enumIndexed);
    if (const bool* v = value.Get<bool>())
        return PushValue(state, *v, flat);
    if (const s32* v = value.Get<s32>())
        return PushValue(state, *v, flat);
    if (const u32* v = value.Get<u32>())
        return PushValue(state, *v, flat);
    if (const float* v = value.Get<float>())
        return PushValue(state, *v, flat);
    if (value.IsType<const char*>() || value.IsType<char*>())
    {
        const char* text = static_cast<const char*>(value.GetValueAddress());
        lua_pushstring(state, text != nullptr ? text : "");
        return 1;
    }
    if (const vec2* v = value.Get<vec2>())
        return PushValue(state, *v, flat);
    if (const vec3* v = value.Get<vec3>())
        return PushValue(state, *v, flat);
    if (const Box3* v = value.Get<Box3>())
        return PushValue(state, *v, flat);
    if (const OrientedBox3* v = value.Get<OrientedBox3>())
        return PushValue(state, *v, flat);
    if (const Euler* v = value.Get<Euler>())
        return PushValue(state, *v, flat);
    if (const Color* v = value.Get<Color>())
        return PushValue(state, *v, flat);
    if (IsPrototypeSlot(attribute.GetValueType()))
    {
        PushText(state, attribute, object); // a prototype crosses by its name
        return 1;
    }
    if (value.IsType<RTTIObject*>())
    {
        PushRTTIObject(state, static_cast<RTTIObject*>(value.GetValueAddress()));
        return 1;
    }
    if (const Name* v = value.Get<Name>())
    {
        lua_pushstring(state, v->Text());
        return 1;
    }
    if (const String* v = value.Get<String>())
    {
        lua_pushlstring(state, v->CStr(), v->Length());
        return 1;
    }
    if (const EntityRef* v = value.Get<EntityRef>())
    {
        PushEntityRef(state, *v);
        return 1;
    }
    if (Enum::IsRegistered(*value.GetHolder()->GetTypeKey()))
    {
        PushIntToken(state, EnumValue(value));
        return 1;
    }
    PushText(state, attribute, object);
    return 1;
}

void Lua::SetLuaRefFromScript(const Attribute& attribute, lua_State* state, RTTIObject* object)
{
    SetRef(state, *LuaRefMember(attribute, object), kArg);
}

const Attribute* Lua::FindAttributeArg(lua_State* state, const RTTIObject* object, int index)
{
    Kind kind = Kind::Other;
    return AttributeArg(state, object, index, kind);
}

int Lua::SetNamedAttributeFromScript(lua_State* state)
{
    RTTIObject* object = GetRTTIObjectArg(state, 1, nullptr, true);
    if (object == nullptr)
        return 0;
    Kind kind = Kind::Other;
    const Attribute* attribute = AttributeArg(state, object, 2, kind);
    lua_pushboolean(state, attribute != nullptr && (SetTypedDirectly(state, object, *attribute, kind) ||
                                                    SetAttributeFromScript(state, object, *attribute)));
    return 1;
}

bool Lua::SetAttributeFromScript(lua_State* state, RTTIObject* object, const Attribute& attribute)
{
    if (SetTypedDirectly(state, object, attribute, KindOf(attribute)))
        return true;
    if ((attribute.GetFlags() & kAttrLuaRef) != 0)
    {
        SetLuaRefFromScript(attribute, state, object);
        return true;
    }
    const int argCount = lua_gettop(state);
    // The value type of the attribute is the type of every holder it hands out.
    const std::type_info& t = attribute.GetValueType();

    if (t == typeid(bool))
    {
        if (lua_isboolean(state, kArg))
            SetTyped(object, attribute, lua_toboolean(state, kArg) != 0);
        return true;
    }
    if (t == typeid(s32) || t == typeid(u32))
    {
        if (IsNumberAt(state, kArg))
        {
            const s32 value = TruncateToS32(lua_tonumber(state, kArg));
            if (t == typeid(s32))
                SetTyped(object, attribute, value);
            else
                SetTyped(object, attribute, u32(value));
        }
        return true;
    }
    if (t == typeid(float))
    {
        if (IsNumberAt(state, kArg))
            SetTyped(object, attribute, float(lua_tonumber(state, kArg)));
        return true;
    }
    if (t == typeid(vec2) || t == typeid(vec3) || t == typeid(Euler) || t == typeid(Color))
    {
        float v[4] = {};
        const int width = t == typeid(vec2) ? 2 : t == typeid(Color) ? 4 : 3;
        if (!ReadVector(state, kArg, argCount, width, v))
            return true;
        if (t == typeid(vec2))
            SetTyped(object, attribute, vec2(v[0], v[1]));
        else if (t == typeid(vec3))
            SetTyped(object, attribute, vec3(v[0], v[1], v[2]));
        else if (t == typeid(Euler))
            SetTyped(object, attribute, Euler(v[0], v[1], v[2]));
        else
            SetTyped(object, attribute, Color(v[0], v[1], v[2], v[3]));
        return true;
    }
    if (t == typeid(String))
    {
        String value(MemoryTag::String);
        ReadElement(state, kArg, value); // anything but a string empties it
        SetTyped(object, attribute, value);
        return true;
    }
    if (t == typeid(Name))
    {
        Name value;
        ReadElement(state, kArg, value);
        SetTyped(object, attribute, value);
        return true;
    }
    if (IsPrototypeSlot(t))
    {
        SetPrototypeSlot(state, object, attribute, t); // anything but a fitting "Proto" table clears it
        return true;
    }
    if (t == typeid(EntityRef))
    {
        SetEntityRef(ReadEntity(state), object, attribute); // anything but a live entity clears it
        return true;
    }
    if (t == typeid(Array<RTTIPrototype*>))
    {
        SetPrototypeArray(state, argCount, object, attribute);
        return true;
    }
    if (t == typeid(Array<Name>))
        return SetArray<Name>(state, argCount, object, attribute);
    if (t == typeid(Array<bool>))
        return SetArray<bool>(state, argCount, object, attribute);
    if (t == typeid(Array<float>))
        return SetArray<float>(state, argCount, object, attribute);
    if (t == typeid(Array<vec2>))
        return SetArray<vec2>(state, argCount, object, attribute);
    if (t == typeid(Array<vec3>))
        return SetArray<vec3>(state, argCount, object, attribute);
    if (t == typeid(Array<s32>))
        return SetArray<s32>(state, argCount, object, attribute);
    if (t == typeid(Array<u32>))
        return SetArray<u32>(state, argCount, object, attribute);
    if (t == typeid(Array<String>))
        return SetArray<String>(state, argCount, object, attribute);
    if (Enum::IsRegistered(t))
        return SetEnumeration(state, object, attribute, t);
    return SetFromText(state, object, attribute);
}

const char* Lua::GetValueTypeName(const std::type_info& type)
{
    struct Known
    {
        const std::type_info& type;
        const char* name;
    };
    static const Known kKnown[] = {
        {typeid(bool), "bool"},
        {typeid(s32), "int"},
        {typeid(u32), "unsigned int"},
        {typeid(float), "float"},
        {typeid(const char*), "const char*"},
        {typeid(char*), "char*"},
        {typeid(Name), "Name"},
        {typeid(String), "String"},
        {typeid(vec2), "vec2"},
        {typeid(vec3), "vec3"},
        {typeid(vec4), "vec4"},
        {typeid(Euler), "Euler"},
        {typeid(Color), "Color"},
        {typeid(quat), "quat"},
        {typeid(mat4), "mat4"},
        {typeid(Box3), "Box3"},
        {typeid(OrientedBox3), "OrientedBox3"},
        {typeid(Array<bool>), "Array<bool>"},
        {typeid(Array<s32>), "Array<int>"},
        {typeid(Array<u32>), "Array<unsigned int>"},
        {typeid(Array<float>), "Array<float>"},
        {typeid(Array<vec2>), "Array<vec2>"},
        {typeid(Array<vec3>), "Array<vec3>"},
        {typeid(Array<Euler>), "Array<Euler>"},
        {typeid(Array<Color>), "Array<Color>"},
        {typeid(Array<Box3>), "Array<Box3>"},
        {typeid(Array<OrientedBox3>), "Array<OrientedBox3>"},
        {typeid(Array<Name>), "Array<Name>"},
        {typeid(Array<String>), "Array<String>"},
        {typeid(Array<RTTIObject*>), "Array<RTTIObject*>"},
    };
    for (const Known& known : kKnown)
    {
        if (known.type == type)
            return known.name;
    }
    if (const RTTIType* reflected = RTTIType::FindByTypeInfo(&type))
        return reflected->GetNameText();
    if (const char* record = AttributeListRegistry::FindClassName(&type))
        return record;
    return Enum::IsRegistered(type) ? "enum" : "unknown";
}
