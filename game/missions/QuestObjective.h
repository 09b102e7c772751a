#pragma once

#include "core/LineCode.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

class InputDataStream;
class OutputDataStream;

// What a mission shows the player of one task: whether it is done, an optional counter text and
// an icon. A resource of its own ("Quest"); missions hold references keyed by the alias.
struct QuestObjective : Object
{
    QUILL_RECORD(QuestObjective)

    Name ObjectiveAlias;
    bool bChecked = false;
    LineCode DescriptionLineCode;
    LineCode CounterLineCode;
    Name IconAlias;

    static void DeclareAttributes(AttributeArray& list);

    // The data-stream form: a block named "QuestObjective", or the stream's null value for no
    // record. Reading into an existing record fills it; into null, a null value leaves it null
    // and anything else makes a record with the defaults (released with delete).
    static void Write(OutputDataStream& stream, const QuestObjective* objective);
    static void Read(InputDataStream& stream, QuestObjective*& objective);

    // Gives the built-in resource type its manager, text functions and handle types; once.
    static void RegisterResourceType();
};

// A text and whether it is done: declared for the tools, never made by the program.
struct ObjectiveData : Object
{
    QUILL_RECORD(ObjectiveData)

    String Text;
    bool Completed = false;

    static void DeclareAttributes(AttributeArray& list);
};
