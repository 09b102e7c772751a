#pragma once

#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIObject.h"
#include "reflection/TypedAttribute.h"

#include <atomic>

class PrototypeParser;

// A named, reference-counted recipe for filling an object: the stored text of its body (overrides,
// added objects, applied prototypes), an optional base whose recipe runs first, and the Concrete
// flag. A named prototype sits in the process-wide prototype table and registers a type of its own
// whose parent is its base's type, so objects made from it can report it as their type.
//
// Prototypes are parsed and registered by the prototype loader, normally on one thread, and read
// afterwards; the table has a lock so lookups from another thread stay safe. Reference counts are
// interlocked.
class RTTIPrototype : public RTTIObject
{
    QUILL_RTTI(RTTIPrototype)
public:
    using ObjectList = Array<RTTIObject*>;

    RTTIPrototype();
    // Releases the base, unregisters and frees the own type, frees the body.
    ~RTTIPrototype() override;
    RTTIPrototype(const RTTIPrototype&) = delete;
    RTTIPrototype& operator=(const RTTIPrototype&) = delete;

    // Takes the other's base, object class and concrete flag; drops its own body and, with
    // `withBody`, copies the other's stored body.
    virtual void CopyFrom(const RTTIPrototype& other, bool withBody);
    // Runs the base chain's recipes, then this one's. False when one failed, or when this is the
    // leaf and its concrete flag is clear.
    virtual bool ApplyChain(RTTIObject* object, RTTIPrototype* leaf, ObjectList& created);
    // Fills the object: begin, the chain, placing, finish. On failure the objects the chain created
    // are destroyed and the answer is false.
    virtual bool Instantiate(RTTIObject* object, bool place, const vec3& position, const quat& rotation, float scale);
    // This prototype's own recipe.
    virtual bool ApplyValues(RTTIObject* object, RTTIPrototype* leaf, ObjectList& created);
    virtual void BeginApply(RTTIObject* object, ObjectList& created);
    virtual void OnApplied(RTTIObject* object);
    // Deletes the object (when not null) and every object of the list, and empties the list.
    virtual void DestroyInstance(RTTIObject* object, ObjectList& created);
    // Called after an override value was read into an object's data part.
    virtual void OnOverrideValue(Object* data, const Attribute* attribute);
    virtual void FinishApply(RTTIObject* object, ObjectList& created);
    virtual void Place(RTTIObject* object, ObjectList& created, const vec3& position, const quat& rotation,
                       float scale);

    bool InstantiateUnplaced(RTTIObject* object);

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the prototype when the last reference goes.
    void Release();
    u32 GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Releases the old base, clears the object class, takes a reference on the new base. A base
    // whose chain leads back to this prototype is refused (no base).
    void SetBase(RTTIPrototype* base);
    // True when this prototype is `prototype` or one of its bases.
    bool IsInChainOf(const RTTIPrototype* prototype) const;
    RTTIPrototype* GetBase() const { return m_base; }
    bool IsConcrete() const { return m_concrete; }
    void SetConcrete(bool concrete) { m_concrete = concrete; }
    // The first object class found from this prototype through its bases, or null.
    const RTTIType* FindClass() const;
    void SetObjectClass(const RTTIType* type) { m_objectClass = type; }
    // The registered type of a named prototype, or null for an anonymous one.
    const RTTIType* GetOwnType() const { return m_ownType; }
    // The own type's name, or the empty Name.
    Name GetPrototypeName() const;

    // The body text ("" for none); decompresses a compressed body.
    void GetBodyText(String& out) const;
    // Stores a body text compacted and ending with ";"; compressed when allowed, at least 64
    // characters long and when that saves at least 8 bytes.
    void SetBodyText(const char* text, u32 length, bool allowCompression);
    bool HasBody() const { return m_textLength != 0; }
    bool IsBodyCompressed() const { return m_storedLength != m_textLength; }
    u32 GetStoredLength() const { return m_storedLength; }
    u32 GetTextLength() const { return m_textLength; }

    // The registered prototype of that name (no reference taken), or null.
    static RTTIPrototype* FindByName(const char* name);
    static RTTIPrototype* FindByName(const Name& name);
    // Whether the prototype named `name` is `wanted` or has it among its bases.
    static bool DerivesFrom(const Name& name, const Name& wanted);
    // Enters the prototype under the name (the table takes a reference) and registers its type.
    static void Register(const char* name, RTTIPrototype* prototype);
    // Sets the table entry of its name to null and drops the table's reference.
    static void Unregister(RTTIPrototype* prototype);
    // Unregisters every prototype (shut-down, and tests).
    static void UnregisterAll();
    // The names of all registered prototypes, in table order.
    static void GetNames(Array<Name>& out);

    // The class a named prototype without base creates; RTTIPrototype until the application sets it.
    static const RTTIType* GetDefaultClass();
    static void SetDefaultClass(const RTTIType* type);

    // The prototype loader's require function: true when the named file exists (loaded or loading).
    using RequireFunction = bool (*)(const char* file);
    static void SetRequireFunction(RequireFunction require);
    static RequireFunction GetRequireFunction();

    // Parses a prototype file: each definition is registered and appended (with a reference) to
    // `defined`. False on an error; a name clash without permission lets the rest of the file load.
    [[nodiscard]] static bool ParseText(u32 length, Array<RTTIPrototype*>& defined, const char* text,
                                        bool allowRedefine, const char* fileName);

    // References in data: a named prototype by its name, an anonymous one as its definition.
    static void WriteReference(OutputDataStream& stream, const RTTIPrototype* prototype);
    // Replaces the slot's prototype (released) by the one read: a name of the table (a reference
    // taken; null when unknown) or an inline anonymous prototype.
    static void ReadReference(InputDataStream& stream, RTTIPrototype*& slot);
    // One word holding a Name; anonymous inline prototypes are refused.
    [[nodiscard]] static bool CompileReference(CompiledWords& words, InputDataStream& stream);
    // Consumes that word: the slot gets the named prototype (a reference taken) or null.
    static void AssignReference(CompiledCursor& cursor, RTTIPrototype*& slot, const uptr* words);

    static void DeclareAttributes(AttributeArray& list);

    // The "rtti" library's GetPrototypeNames: a table of names, or nothing when given arguments.
    static int LuaGetPrototypeNames(lua_State* state);

protected:
    // Fields of entity prototypes' extra state may follow in derived classes.
    friend class PrototypeParser;

private:
    void FreeBody();

    char* m_body = nullptr;
    u32 m_storedLength = 0;
    u32 m_textLength = 0;
    bool m_concrete = true;
    std::atomic<u32> m_refCount{1};
    RTTIPrototype* m_base = nullptr;
    const RTTIType* m_objectClass = nullptr;
    RTTIType* m_ownType = nullptr;
};

// The root parent of the types of prototypes without a known class. Abstract, no attributes.
class AbstractPrototypeBase : public RTTIObject
{
    QUILL_RTTI(AbstractPrototypeBase)
};

// Prototype-valued attributes: a reference by name or an inline anonymous prototype. The slot
// holds one reference.
template <class P>
struct AttributeValue<P*, std::enable_if_t<std::is_base_of_v<RTTIPrototype, P>>>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, P* const& value)
    {
        if (value == nullptr)
            stream.WriteNull();
        else
            RTTIPrototype::WriteReference(stream, value);
    }
    static void Read(InputDataStream& stream, P*& value)
    {
        RTTIPrototype* slot = value;
        if (slot != nullptr)
            slot->Release();
        value = nullptr;
        if (stream.ReadNull())
            return;
        slot = nullptr;
        RTTIPrototype::ReadReference(stream, slot);
        value = DynamicCast<P>(slot);
        if (value == nullptr && slot != nullptr)
            slot->Release(); // not a kind of the slot's class
    }
    static bool Equal(P* const& a, P* const& b) { return a == b; }
    // Gives up the slot's reference and leaves it empty.
    static void Clear(P*& value)
    {
        if (value != nullptr)
            value->Release();
        value = nullptr;
    }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        return RTTIPrototype::CompileReference(words, stream);
    }
    static void Apply(CompiledCursor& cursor, P*& target, const uptr* words, const u8*)
    {
        RTTIPrototype* slot = target;
        RTTIPrototype::AssignReference(cursor, slot, words);
        target = DynamicCast<P>(slot);
        if (target == nullptr && slot != nullptr)
            slot->Release();
    }
};
