#pragma once

#include "reflection/RTTIType.h"

#include <cstddef>

class InputDataStream;
class Message;
class OutputDataStream;

// The data part of every object that carries attributes: reflected objects and plain records.
// Attribute operations take an object as its Object part; member positions are measured from
// it. Object is empty and is the first base of every such class, so in a reflected object it
// shares its address with the object (the virtual table pointer comes first in both).
struct Object
{
};

// The position of a member measured from the Object part of its class.
#define QUILL_MEMBER_POSITION(Class, member)                                                                           \
    (                                                                                                                  \
        []() -> u32                                                                                                    \
        {                                                                                                              \
            _Pragma("GCC diagnostic push")                                                                             \
                _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return u32(offsetof(Class, member));          \
            _Pragma("GCC diagnostic pop")                                                                              \
        }())

// Declares the members every reflected class has; QUILL_RTTI_DEFINE in the source file defines them.
#define QUILL_RTTI(Class)                                                                                              \
public:                                                                                                                \
    static constexpr const char* ClassName()                                                                           \
    {                                                                                                                  \
        return #Class;                                                                                                 \
    }                                                                                                                  \
    static const RTTIType* StaticType();                                                                               \
    const RTTIType* GetType() const override;                                                                          \
    static const AttributeArray& GetAttributes();                                                                      \
                                                                                                                       \
private:

// Defines StaticType, GetType and GetAttributes of a reflected class. `factory` is
// RTTICreate<Class> for a concrete class and nullptr for an abstract one; `declare` appends
// the class's own attributes (nullptr when it has none); `luaMethods` appends its script
// methods (nullptr when it has none).
#define QUILL_RTTI_DEFINE(Class, Parent, tag, factory, declare, luaMethods)                                            \
    const RTTIType* Class::StaticType()                                                                                \
    {                                                                                                                  \
        /* The type is built out of line, so that the answer after the first call is a guard test and a load. */       \
        static const RTTIType* const s_type = []() __attribute__((noinline, cold)) {                                   \
            static const RTTIType type(tag, Name::Intern(#Class, Name::KeepText), Parent::StaticType(),                \
                                       &typeid(Class), &typeid(Class*), factory, &Class::GetAttributes,                \
                                       luaMethods, u32(sizeof(Class)));                                                \
            return &type;                                                                                              \
        }();                                                                                                           \
        return s_type;                                                                                                 \
    }                                                                                                                  \
    const RTTIType* Class::GetType() const                                                                             \
    {                                                                                                                  \
        const RTTIType* own = RTTIObject::GetType();                                                                   \
        return own != nullptr ? own : StaticType();                                                                    \
    }                                                                                                                  \
    const AttributeArray& Class::GetAttributes()                                                                       \
    {                                                                                                                  \
        static AttributeList s_list;                                                                                   \
        return s_list.Build(&Parent::GetAttributes(), declare, typeid(Class), typeid(Class*), #Class);                 \
    }

// A plain record that carries attributes without being a reflected type.
#define QUILL_RECORD(Class)                                                                                            \
public:                                                                                                                \
    static constexpr const char* ClassName()                                                                           \
    {                                                                                                                  \
        return #Class;                                                                                                 \
    }                                                                                                                  \
    static const AttributeArray& GetAttributes();

#define QUILL_RECORD_DEFINE(Class, declare)                                                                            \
    const AttributeArray& Class::GetAttributes()                                                                       \
    {                                                                                                                  \
        static AttributeList s_list;                                                                                   \
        return s_list.Build(nullptr, declare, typeid(Class), typeid(Class*), #Class);                                  \
    }

// The attribute list of one class, built once on first use under the process-wide attribute
// lock: the parent's attributes, then the class's own, sorted by name order. A reader that
// sees the built flag sees the finished list.
class AttributeList
{
public:
    AttributeList();
    const AttributeArray& Build(const AttributeArray* parent, void (*declare)(AttributeArray& list),
                                const std::type_info& typeInfo, const std::type_info& pointerTypeInfo,
                                const char* className);

private:
    AttributeArray m_attributes;
    std::atomic<bool> m_built{false};
};

// The root of reflected classes.
class RTTIObject : public Object
{
public:
    static constexpr s32 kNoLuaRef = -2;

    RTTIObject() : m_typeIndex(0), m_scriptVisible(false) {}
    RTTIObject(const RTTIObject& other) : Object(other), m_typeIndex(other.m_typeIndex), m_scriptVisible(false) {}
    RTTIObject& operator=(const RTTIObject& other)
    {
        m_typeIndex = other.m_typeIndex;
        return *this;
    }
    // Releases the script wrapper: the wrapper's key 2 turns false.
    virtual ~RTTIObject();

    static const RTTIType* StaticType();
    static const AttributeArray& GetAttributes();

    // The type field when set (objects made from named prototypes), else the class's type.
    virtual const RTTIType* GetType() const { return m_typeIndex == 0 ? nullptr : OverrideType(m_typeIndex); }
    // True when the object's class or one of its bases has the Name (compared by identity).
    bool IsA(const Name& className) const;
    virtual void OnMessageReceived(Message& message);
    // Data beyond the attributes; the mirror of ReadExtra.
    virtual void WriteExtra(OutputDataStream& stream) const;
    virtual void ReadExtra(InputDataStream& stream);
    virtual void CreateLuaWrapper();

    void SetTypeOverride(const RTTIType* type) { m_typeIndex = type == nullptr ? 0 : OverrideIndex(type); }
    s32 GetLuaRef() const { return m_luaRef; }

    // Reads a type name and the object's block. An empty slot receives a new object of the named
    // type (none for an abstract type). An object already in the slot is read into only when the
    // named type is its own type or a base of it, with the object's own attribute list; a
    // mismatch skips the block, leaves the object and answers false. False too for an unknown
    // type name (the slot is then cleared, not freed: its owner keeps the object).
    [[nodiscard]] static bool CreateFromStream(InputDataStream& stream, RTTIObject*& slot);
    // The same, accepting only a kind of `expected` (any type when null): another type name is
    // reported as a counted error, its block skipped, and the slot left as it was.
    [[nodiscard]] static bool CreateFromStream(InputDataStream& stream, RTTIObject*& slot, const RTTIType* expected);

    // Copies every attribute value of `from` into `to`, which must be of the same class (false
    // and nothing copied otherwise). Values go through value holders, so Names and handles are
    // referenced and texts copied. Object-pointer attributes are left alone: the pointed-to object
    // has one owner.
    static bool CopyAttributes(const RTTIObject& from, RTTIObject& to);

    // Script side. InitLuaGlue loads the glue script once; the state is the process-wide one.
    static void InitLuaGlue(lua_State* state);
    // Loads a glue script through the chunk loader, runs it and calls its static_init with the
    // tags as light userdata. Answers the registry reference of the glue table, or kNoLuaRef;
    // the stack is left as it was.
    static s32 LoadGlueScript(lua_State* state, const char* path, const uptr* tags, u32 tagCount);
    // Calls `new` of a glue table with the address and answers a reference to the result
    // (kNoLuaRef when the call fails or the glue is missing).
    static s32 NewGlueWrapper(lua_State* state, s32 glueRef, void* address);
    // Objects of `base` or a class below it get their script objects from another glue table
    // (entities from the entity glue). A null base or kNoLuaRef removes the rule.
    static void SetClassGlue(const RTTIType* base, s32 glueRef);
    // Objects whose address scripts may hold: every object with a script object, and every
    // object whose address the engine handed to scripts. Destruction removes the object. A
    // light userdata from a script is taken as an object only when it is in this set. Used on
    // the thread that runs the scripts (script-visible objects are destroyed there).
    static void MarkScriptVisible(RTTIObject* object);
    static bool IsScriptVisible(const void* address);
    // The live object whose own script object is the table at that address (lua_topointer), with
    // the tag the table held when it was remembered; null for any other table. A remembered
    // table is held by its object's registry reference, so no other value takes its address while
    // the object lives; releasing the reference, destroying the object or shutting the glue down
    // forgets it. A hit thus proves the object live without reading the table.
    static RTTIObject* FindByScriptObject(const void* table, uptr& tag)
    {
        const ScriptObjectSlot& slot = s_scriptObjectSlots[ScriptObjectSlotIndex(table)];
        if (slot.table != table || table == nullptr)
            return nullptr;
        tag = slot.tag;
        return slot.object;
    }
    // Remembers the table at index as the object's script object when it is the very table the
    // object's registry reference holds in the glue state and the object is script-visible.
    static void RememberScriptObject(lua_State* state, int index, RTTIObject* object, uptr tag);
    static void ReleaseLuaRef(RTTIObject& object);
    // The chunk loader the script system installs: loads a script resource and pushes it as a
    // function, answering 0, or pushes an error message and answers non-zero.
    using ChunkLoader = int (*)(const char* path, lua_State* state);
    static void SetChunkLoader(ChunkLoader loader);
    // The registry reference of the script error handler, or kNoLuaRef for none.
    static void SetErrorHandlerRef(s32 reference);
    static lua_State* GetLuaState();
    // Forgets the state (its owner is about to close it); wrappers of live objects are not touched.
    static void ShutdownLuaGlue();
    // The "rtti" library's GetLuaMethods: a table of the type's methods, or nothing.
    static int LuaGetLuaMethods(lua_State* state);

    void operator delete(void* block) { Memory::SafeFree(block); }
    void* operator new(size_t size) { return Memory::Alloc(size, MemoryTag::Object); }
    void* operator new(size_t, void* block) { return block; }

private:
    static void ForgetScriptVisible(RTTIObject* object);
    // The type override is kept as a 32-bit index into a process-wide table of the types ever
    // used as overrides (few: the types of named prototypes), so that the per-object part of
    // every reflected object is 8 bytes beside the virtual table pointer and classes below it
    // (components, ticked in long lists) stay small. Indices start at 1; 0 is none.
    static u32 OverrideIndex(const RTTIType* type);
    static const RTTIType* OverrideType(u32 index);

    // Remembered script objects, one per slot chosen by the table's address; a newcomer evicts
    // the slot's holder, which is then found again the slow way.
    struct ScriptObjectSlot
    {
        const void* table;
        RTTIObject* object;
        uptr tag;
    };
    static constexpr u32 kScriptObjectSlots = 1024;
    static u32 ScriptObjectSlotIndex(const void* table)
    {
        const uptr bits = uptr(table);
        return u32((bits >> 4) ^ (bits >> 14)) & (kScriptObjectSlots - 1);
    }
    static ScriptObjectSlot s_scriptObjectSlots[kScriptObjectSlots];
    static void ForgetScriptObject(const void* table, const RTTIObject* object);
    static void ForgetAllScriptObjects();

    u32 m_typeIndex : 31;
    u32 m_scriptVisible : 1;
    s32 m_luaRef = kNoLuaRef;
};

namespace Lua
{
// Pushes the object's wrapper (made on first use), or nil for null.
void PushRTTIObject(lua_State* state, RTTIObject* object);
} // namespace Lua

class Entity;

// The root type of entity messages. Messages are delivered on one thread; the count is plain.
class Message : public RTTIObject
{
    QUILL_RTTI(Message)
public:
    // The message's name; the empty Name unless a message class says otherwise.
    virtual Name GetName() const;

    // Holds the message for the call, shows it to the global hook, hands it to the receiver and
    // destroys it when no one else holds it.
    static void Deliver(Message* message, RTTIObject& receiver);

    // Sees every delivered message before its receiver does; null for none.
    using DeliveryHook = void (*)(Message* message, RTTIObject& receiver);
    static void SetGlobalHook(DeliveryHook hook) { s_globalHook = hook; }
    static DeliveryHook GetGlobalHook() { return s_globalHook; }

    void AddRef() { ++m_refCount; }
    // Destroys the message when the count reaches 0.
    void Release();
    u32 GetRefCount() const { return m_refCount; }

    // The entity that sent the message, or null. Borrowed: valid while the message is delivered.
    Entity* GetSender() const { return m_sender; }
    void SetSender(Entity* sender) { m_sender = sender; }

private:
    static inline DeliveryHook s_globalHook = nullptr;

    Entity* m_sender = nullptr;
    u32 m_refCount = 0;
};
