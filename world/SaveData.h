#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

class RTTIPrototype;

// A saved game state's name and the entity fix-ups that go with it: for each named entity, the
// prototype it is to be given. A resource of its own ("SaveData") that the resource layer reads
// and writes through the type's stream reader and writer; nothing in the engine applies it.
class SaveData : public Object
{
    QUILL_RECORD(SaveData)
public:
    // One entity's fix-up. Holds one reference to its prototype (null for none).
    struct Fixup : Object
    {
        QUILL_RECORD(Fixup)
    public:
        Fixup() = default;
        Fixup(const Fixup& other);
        Fixup& operator=(const Fixup& other);
        ~Fixup();

        Name Entity;
        RTTIPrototype* Prototype = nullptr;

        static void DeclareAttributes(AttributeArray& list);
    };

    Name GameState;
    Array<Fixup> Fixups{MemoryTag::Level};

    static void DeclareAttributes(AttributeArray& list);
    // The "SaveData" resource type with its manager, reader and writer, before the resource
    // system starts.
    static void RegisterResourceType();
    // The type's writer: a null object as the stream's null value, else the "SaveData" block.
    static void Write(const void* object, OutputDataStream& stream);
    // The type's reader: into the object in the slot, else null for the null value, else into a
    // new SaveData. False when the stream reported an error.
    static bool Read(void** object, InputDataStream& stream);
};
