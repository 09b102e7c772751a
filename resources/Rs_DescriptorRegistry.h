#pragma once

#include "resources/RsTypeDescriptor.h"

class String;

// Numbers the resource types. The number (type index) is what a resource row stores; 255 means
// no type, so at most 255 types are numbered. Registration runs single-threaded at start-up;
// afterwards the registry is only read and takes no lock.
class Rs_DescriptorRegistry final
{
public:
    static constexpr u32 kMaxTypes = 255;

    // Stores the functions, computes the name hash and numbers the descriptor. Registering a
    // descriptor again keeps its number and takes the new functions (an owning subsystem fills
    // in its record after the program's types were numbered). Answers null, with a log line,
    // when all 255 numbers are taken.
    static RsTypeDescriptor* Register(RsTypeDescriptor* descriptor, RsTypeDescriptor::AttributeListGetter getter,
                                      RsTypeDescriptor::Writer writer, RsTypeDescriptor::Reader reader);

    // Run once by the resource start-up after every registration: each type with an attribute
    // list gets the signature of that list; munged files written with another one are stale.
    static void ComputeSignatures();
    // hash = hash * 31 + byte over each attribute's value type name and then its name, the
    // attributes taken in the order of their names' hashes (then texts).
    static u32 ComputeSignature(const Array<Attribute*>& attributes);
    // The name of an attribute's value type as the signature spells it: the plain value types
    // by their own names, reflected classes and records by their registration, the rest as
    // AttributeTypeName composes them (the names of what a container or handle holds).
    static void ValueTypeName(const Attribute& attribute, String& out);

    // Appends every registered type that lists the extension among its source extensions
    // (ignoring case).
    static void FindByExtension(Array<RsTypeDescriptor*>& types, const char* extension);
    // The type's source extensions joined with ",", in list order.
    static void JoinExtensions(const RsTypeDescriptor* descriptor, String& out);
    // Frees every type's source-extension list (application shut-down).
    static void FreeSourceExtensions();

    // Forgets every type numbered count or later (their numbers return to 255), so that a test
    // that registers types of its own leaves the registry as it found it. The program never
    // forgets a type.
    static void ForgetFrom(u32 count);

    static u32 GetCount();
    // Null for 255 and for numbers not yet given.
    static RsTypeDescriptor* GetByIndex(u32 typeIndex);
    // Exact, case-sensitive match of the type name; null when no type has it.
    static RsTypeDescriptor* FindByName(const char* typeName);
};
