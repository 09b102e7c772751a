#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"
#include "reflection/RsRef.h"

#include <type_traits>
#include <typeinfo>

// The name a value type goes by in the resource types' attribute signatures, so that a munged
// file is out of date once an attribute changes its type. Plain values, reflected classes and
// registered records go by their own names; handles, containers and pointers by the names of
// what they hold ("Array<RsRef<Texture>>", "Enemy*"); an enumeration by its enumerator of value 0
// ("enum kLANG_enUS"). Anything else is "?" with its size and, for a template, its arguments.
namespace AttributeTypeName
{
// The resource system's name for the resource type a handle type (RsRef<T>, RsWeakRef<T>)
// names; null when it knows none. Handles of types it does not know are named "?".
using HandleNamer = const char* (*)(const std::type_info& handleType);

// The own name of a plain value type, a reflected class or a registered record; null for none.
const char* FindOwn(const std::type_info& type);
void AppendEnum(const std::type_info& type, String& out);
// The own name, else "?" and the size.
void AppendOther(const std::type_info& type, u32 size, String& out);

template <class T>
struct Of
{
    static void Append(String& out, HandleNamer namer)
    {
        if constexpr (std::is_enum_v<T>)
            AppendEnum(typeid(T), out);
        else if constexpr (std::is_pointer_v<T>)
        {
            Of<std::remove_cv_t<std::remove_pointer_t<T>>>::Append(out, namer);
            out.Append("*");
        }
        else
            AppendOther(typeid(T), u32(sizeof(T)), out);
    }
};

// Names a template instance by the template's name and its arguments.
template <class... A>
void AppendTemplate(const char* name, String& out, HandleNamer namer)
{
    out.Append(name);
    out.Append("<");
    bool first = true;
    ((out.Append(first ? "" : ","), first = false, Of<A>::Append(out, namer)), ...);
    out.Append(">");
}
// "name<resource type>", by the resource system's name of the handle type.
void AppendHandle(const char* name, const std::type_info& handleType, String& out, HandleNamer namer);

template <class E>
struct Of<Array<E>>
{
    static void Append(String& out, HandleNamer namer) { AppendTemplate<E>("Array", out, namer); }
};
template <class E>
struct Of<RsRef<E>>
{
    static void Append(String& out, HandleNamer namer) { AppendHandle("RsRef", typeid(RsRef<E>), out, namer); }
};
template <class E>
struct Of<RsWeakRef<E>>
{
    static void Append(String& out, HandleNamer namer)
    {
        AppendHandle("RsWeakRef", typeid(RsWeakRef<E>), out, namer);
    }
};
template <class K, class V, class H, class Eq>
struct Of<HashTable<K, V, H, Eq>>
{
    static void Append(String& out, HandleNamer namer) { AppendTemplate<K, V>("HashTable", out, namer); }
};
// Another template of types: its own name when it has one, else "?" with its arguments.
template <template <class...> class C, class... A>
struct Of<C<A...>>
{
    static void Append(String& out, HandleNamer namer)
    {
        if (const char* own = FindOwn(typeid(C<A...>)))
            out.Append(own);
        else
            AppendTemplate<A...>("?", out, namer);
    }
};
} // namespace AttributeTypeName
