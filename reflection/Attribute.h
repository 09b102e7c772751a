#pragma once

#include "reflection/Any.h"
#include "reflection/RTTIObject.h"

class InputDataStream;
class OutputDataStream;
class String;

// How many compiled words and bytes one ApplyCompiled consumed.
struct CompiledCursor
{
    u32 words = 0;
    u32 bytes = 0;
};

// Compiled values: the words hold value holders (one pointer each) owned by the compiled
// record; the bytes hold plain values.
using CompiledWords = Array<uptr>;
using CompiledBytes = Array<u8>;

// Flag bits of an attribute.
enum AttributeFlags : u32
{
    kAttrReadOnly = 0x1,
    kAttrConstructed = 0x1e, // 0x2 | 0x4 | 0x8 | 0x10, set by the constructor
    kAttrWritten = 0x4,
    kAttrOmitDefault = 0x20,
    kAttrMember = 0x10000,
    kAttrAccessor = 0x20000,
    kAttrFixedArray = 0x40000,
    kAttrEnumIndexed = 0x80000,
    kAttrNested = 0x200000,
    kAttrObjectPointer = 0x400000,
    kAttrPlainValue = 0x800000,
    kAttrCountedHandle = 0x1000000,
};

// One named, typed property of a class: reads and writes it on an object, compares it with a
// default, writes and reads it through the data streams and compiles it for prototypes.
// Objects are handed over as their Object part. Attributes are built once, under the attribute
// lock, and live until process exit, owned by the list of all attributes.
class Attribute
{
public:
    Attribute(const char* name, bool readOnly);
    Attribute(const Attribute& other);
    Attribute& operator=(const Attribute&) = delete;

    virtual const std::type_info& GetValueType() const = 0;
    // The value type's name in the resource types' signatures (AttributeTypeName); `namer`
    // names the resource types of handles.
    virtual void AppendValueTypeName(String& out, const char* (*namer)(const std::type_info&)) const;
    virtual void GetValueAsAny(Any& out, const Object* object) const = 0;
    // False unless the Any holds exactly the value type.
    virtual bool SetFromAny(Object* object, const Any& value) const = 0;
    virtual bool IsDefault(const Object* object) const = 0;
    virtual void WriteDefault(OutputDataStream& stream) const = 0;
    virtual void WriteValue(const Object* object, OutputDataStream& stream) const = 0;
    virtual void ReadDefault(InputDataStream& stream) = 0;
    virtual void ReadValue(Object* object, InputDataStream& stream) const = 0;
    // The Object part of a member-bound record or pointed-to object; a null pointer is first
    // filled with a new object of `createType` when `create` is set. Null otherwise.
    virtual Object* GetNestedObject(Object* object, const RTTIType* createType, bool create) const;
    virtual const std::type_info* GetNestedTypeInfo() const;
    virtual const RTTIType* GetNestedType() const;
    virtual ~Attribute();
    // Reads one value from text and appends its compiled form.
    [[nodiscard]] virtual bool CompileValue(CompiledWords& words, CompiledBytes& bytes,
                                            InputDataStream& stream) const = 0;
    virtual void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const = 0;

    const Name& GetName() const { return m_name; }
    u32 GetFlags() const { return m_flags; }
    void SetFlags(u32 flags) { m_flags = flags; }
    void AddFlags(u32 flags) { m_flags |= flags; }
    void ClearFlags(u32 flags) { m_flags &= ~flags; }
    u32 GetMemberWord() const { return m_memberWord; }
    const char* GetDescription() const { return m_description; }
    const char* GetMetadata() const { return m_metadata; }
    const Any& GetDefault() const { return m_default; }
    const Any& GetMinimum() const { return m_minimum; }
    const Any& GetMaximum() const { return m_maximum; }
    void SetDefaultAny(const Any& value) { m_default = value; }
    void SetMinimum(const Any& value) { m_minimum = value; }
    void SetMaximum(const Any& value) { m_maximum = value; }

    // Null leaves no description.
    void SetDescription(const char* text);
    // Appends to the editor hint; null does nothing.
    void AppendMetadata(const char* text);

    // Name order of attribute lists: hash taken unsigned, then the texts bytewise.
    static bool NameLessThan(const Attribute* a, const Attribute* b);
    // Binary search of a sorted list; on a hit `next` receives min(index + 1, count - 1).
    static Attribute* FindInList(const Name& name, const AttributeArray& list, u32* next = nullptr);
    // Writes every attribute whose flags hold all of `mask`, skipping those at their default
    // that are marked to be omitted then (unless the stream writes defaults).
    static void WriteAll(OutputDataStream& stream, const Object* object, const AttributeArray& list, u32 mask);
    // Reads a block of keyed values; unknown keys skip their value. ";" leaves the object as it is.
    static void ReadAll(Object* object, const AttributeArray& list, InputDataStream& stream);
    // A whole object as a block named by its class.
    static void WriteTyped(OutputDataStream& stream, const char* className, const Object* object,
                           const AttributeArray& list);
    static void ReadTyped(InputDataStream& stream, Object* object, const AttributeArray& list);

    // Every attribute constructed or copied, for destruction at exit. Guarded by its own lock.
    static u32 GetAllAttributeCount();

    void* operator new(size_t size);
    void operator delete(void* block);

protected:
    void SetMemberWord(u32 word) { m_memberWord = word; }
    Any& DefaultSlot() { return m_default; }

private:
    Name m_name;
    u32 m_flags;
    char* m_description = nullptr;
    char* m_metadata = nullptr;
    Any m_default;
    Any m_minimum;
    Any m_maximum;
    u32 m_memberWord = 0;
};

// Attribute lists by run-time type record (class and pointer records), also for plain records.
namespace AttributeListRegistry
{
void Insert(const std::type_info* typeInfo, const AttributeArray* list, const char* className);
const AttributeArray* Find(const std::type_info* typeInfo);
// The class name recorded with the list, or null.
const char* FindClassName(const std::type_info* typeInfo);
} // namespace AttributeListRegistry
