#pragma once

#include "reflection/Attribute.h"

// The compiled values of one object block, applied to objects without parsing. The words hold
// value holders owned by the record (released with it); plain values sit in the bytes.
class CompiledAttributes
{
public:
    CompiledAttributes();
    ~CompiledAttributes();
    CompiledAttributes(const CompiledAttributes&) = delete;
    CompiledAttributes& operator=(const CompiledAttributes&) = delete;

    // Empties the record: type and rttiType null, no attributes, words or bytes.
    void Init();

    // Compiles "TypeName{key=value;...}" (or an empty value, which compiles nothing). With an
    // expected type the named type must be a kind of it; without one the name must be the class
    // of `typeInfo`. Failures are reported through the stream as counted errors.
    [[nodiscard]] bool Compile(InputDataStream& stream, const std::type_info* typeInfo, const RTTIType* expected);

    // Stores the compiled values into the object. With a target class other than the compiled
    // one, attributes are matched by name and value type; a missing match applies nothing and
    // answers false.
    [[nodiscard]] bool Apply(Object* object, const RTTIType* target) const;

    bool IsEmpty() const { return m_type == nullptr && m_rttiType == nullptr; }
    const std::type_info* GetTypeInfo() const { return m_type; }
    const RTTIType* GetRTTIType() const { return m_rttiType; }
    const AttributeArray& GetAttributeArray() const { return m_attributes; }
    const CompiledWords& GetWords() const { return m_words; }
    const CompiledBytes& GetBytes() const { return m_bytes; }

private:
    void ReleaseWords();

    const std::type_info* m_type = nullptr;
    const RTTIType* m_rttiType = nullptr;
    AttributeArray m_attributes;
    CompiledWords m_words;
    CompiledBytes m_bytes;
};
