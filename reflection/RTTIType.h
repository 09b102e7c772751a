#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Memory.h"
#include "core/Name.h"

#include <typeinfo>

class Attribute;
class RTTIObject;
class RTTIType;
struct lua_State;

using AttributeArray = Array<Attribute*>;
using LuaCFunction = int (*)(lua_State*);

// One script method of a reflected class.
struct LuaMethod
{
    const char* name;
    LuaCFunction function;
};

using RTTIFactory = RTTIObject* (*)(const RTTIType& type);
using RTTIGetAttributes = const AttributeArray& (*)();
using RTTIGetLuaMethods = void (*)(Array<LuaMethod>& methods);

// The run-time type of one reflected class: its name, its parent, its run-time type records
// (the class's and a pointer's), its factory, its attribute list and its script methods.
//
// Registration and lookup may run on several threads at once (the prototype thread registers
// prototype types while the main thread looks types up): the process-wide tables are guarded
// by a reader-writer lock. A type is complete before it becomes visible in them.
class RTTIType
{
public:
    // Registers the type under its name, and under both type records when given. A missing
    // record makes the type inherit its parent's; a missing factory makes it abstract.
    RTTIType(MemoryTag memoryTag, const Name& name, const RTTIType* parent, const std::type_info* typeInfo,
             const std::type_info* pointerTypeInfo, RTTIFactory factory, RTTIGetAttributes getAttributes,
             RTTIGetLuaMethods getLuaMethods, u32 instanceSize);
    // Removes the type from the tables when they still name it.
    ~RTTIType();
    RTTIType(const RTTIType&) = delete;
    RTTIType& operator=(const RTTIType&) = delete;

    // True when `base` is `type` or one of its ancestors.
    static bool IsKindOf(const RTTIType* type, const RTTIType* base);
    // True when the type or one of its ancestors has `typeInfo` as its class or pointer record.
    static bool IsKindOfTypeInfo(const RTTIType* type, const std::type_info* typeInfo);
    static const RTTIType* FindByName(const Name& name);
    static const RTTIType* FindByTypeInfo(const std::type_info* typeInfo);
    // The ancestor of `type` (or `type` itself) that is a direct child of `base`; null when
    // `type` does not lie below `base`.
    static const RTTIType* FamilyBelow(const RTTIType* type, const RTTIType* base);

    // A new instance of the class named `name`, only when that class derives from `base` (or is
    // it); null otherwise, for an unknown name and for an abstract class.
    static RTTIObject* CreateInstanceOf(const Name& name, const RTTIType* base);

    // A new instance from the factory, or null (abstract type, or out of memory).
    RTTIObject* CreateInstance() const;
    bool IsAbstract() const { return m_isAbstract; }

    const RTTIType* GetParent() const { return m_parent; }
    const Name& GetName() const { return m_name; }
    const char* GetNameText() const { return m_name.Text(); }
    u8 GetDepth() const { return m_depth; }
    const std::type_info* GetTypeInfo() const { return m_typeInfo; }
    const std::type_info* GetPointerTypeInfo() const { return m_pointerTypeInfo; }
    MemoryTag GetMemoryTag() const { return m_memoryTag; }
    u32 GetInstanceSize() const { return m_instanceSize; }
    RTTIFactory GetFactory() const { return m_factory; }
    RTTIGetAttributes GetAttributesFunction() const { return m_getAttributes; }

    // The class's attribute list (the shared empty list for classes without attributes).
    const AttributeArray& GetAttributes() const;
    void GetLuaMethods(Array<LuaMethod>& methods) const;
    // The attribute of that name, or null.
    Attribute* FindAttribute(const Name& name) const;

private:
    const RTTIType* m_parent;
    Name m_name;
    bool m_inheritsTypeInfo;
    bool m_isAbstract;
    u8 m_depth;
    const std::type_info* m_typeInfo;
    const std::type_info* m_pointerTypeInfo;
    RTTIGetAttributes m_getAttributes;
    RTTIGetLuaMethods m_getLuaMethods;
    RTTIFactory m_factory;
    HashTable<Name, Attribute*> m_attributesByName;
    u32 m_instanceSize;
    MemoryTag m_memoryTag;
};

// The placement argument with which a factory makes an object of a class that keeps its own
// allocator: the class's record tells the allocator which class the memory is for.
struct RTTIClassPlacement
{
    const RTTIType* classType;
};

// The factory of a concrete class: allocates with the type's memory tag, constructs, and stores
// the type it was called with as the object's type override, so that GetType answers the type
// the object was made with. A class that declares kOwnAllocator (components, which live in their
// pool) is made with its own operator new instead, told the class (not the prototype type the
// factory may be called for), so that objects of one class made by name lie together.
template <class C>
RTTIObject* RTTICreate(const RTTIType& type)
{
    static_assert(alignof(C) <= 16);
    C* object = nullptr;
    if constexpr (requires { C::kOwnAllocator; })
        object = new (RTTIClassPlacement{C::StaticType()}) C();
    else if (void* block = Memory::AllocAligned(sizeof(C), 16, type.GetMemoryTag()))
        object = new (block) C();
    if (object != nullptr)
        object->SetTypeOverride(&type);
    return object;
}

// A checked down-cast: the object when its type is a kind of C's type, else null.
template <class C, class From>
C* DynamicCast(From* object)
{
    if (object == nullptr)
        return nullptr;
    return RTTIType::IsKindOf(object->GetType(), C::StaticType()) ? static_cast<C*>(object) : nullptr;
}
