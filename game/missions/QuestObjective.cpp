/*
 * Describes a quest objective to the reflection system and makes it a resource type that data
 * streams can carry. DeclareAttributes lists the fields, and Write and Read move a record through
 * that list, with a null value standing for no record. RegisterResourceType gives the descriptor
 * registry two small adapters that lead to Write and Read. ObjectiveData is only declared here,
 * with no stream functions of its own.
 */
#include "game/missions/QuestObjective.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
// Nothing checks T against the field behind position, so each call must name the field's exact
// type; a wrong one would make the attribute treat the bytes there as something else.
template <class T>
void AddDescribed(AttributeArray& list, const char* name, u32 position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDescription(help);
    list.Add(attribute);
}

// Records of the resource type: made with their defaults, freed through the destructor.
RsObjectManager<QuestObjective> s_questObjectiveManager;

// The record is stored back before the result is judged, so one made by Read reaches the caller
// even when the stream has errors. A null value read into a null pointer gives false, as there is
// no record.
bool ReadResource(void** object, InputDataStream& stream)
{
    QuestObjective* objective = static_cast<QuestObjective*>(*object);
    QuestObjective::Read(stream, objective);
    *object = objective;
    return objective != nullptr && !stream.HasErrors();
}

void WriteResource(const void* object, OutputDataStream& stream)
{
    QuestObjective::Write(stream, static_cast<const QuestObjective*>(object));
}
} // namespace

void QuestObjective::DeclareAttributes(AttributeArray& list)
{
    AddDescribed<Name>(list, "ObjectiveAlias", QUILL_MEMBER_POSITION(QuestObjective, ObjectiveAlias),
                       "Alias by which this objective can be identified");
    AddDescribed<bool>(list, "bChecked", QUILL_MEMBER_POSITION(QuestObjective, bChecked),
                       "Has the quest/mission been completed");
    AddDescribed<LineCode>(list, "DescriptionLineCode", QUILL_MEMBER_POSITION(QuestObjective, DescriptionLineCode),
                           "General description of quest/mission");
    AddDescribed<LineCode>(list, "CounterLineCode", QUILL_MEMBER_POSITION(QuestObjective, CounterLineCode),
                           "For quests/missions where there is a counter associated (like, '0/3 monsters killed')");
    AddDescribed<Name>(list, "IconAlias", QUILL_MEMBER_POSITION(QuestObjective, IconAlias),
                       "UI alias for an icon associated with the objective");
}
QUILL_RECORD_DEFINE(QuestObjective, &QuestObjective::DeclareAttributes)

void QuestObjective::Write(OutputDataStream& stream, const QuestObjective* objective)
{
    if (objective == nullptr)
        stream.WriteNull();
    else
        Attribute::WriteTyped(stream, ClassName(), objective, GetAttributes());
}

void QuestObjective::Read(InputDataStream& stream, QuestObjective*& objective)
{
    if (objective == nullptr)
    {
        // Asked only when there is no record yet; the pointer then stays null.
        if (stream.ReadNull())
            return;
        objective = new QuestObjective();
    }
    Attribute::ReadTyped(stream, objective, GetAttributes());
}

void QuestObjective::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::QuestObjective);
    // The manager pointer doubles as the mark of an earlier registration, so a second call changes
    // nothing.
    if (descriptor.manager == &s_questObjectiveManager)
        return;
    descriptor.manager = &s_questObjectiveManager;
    descriptor.instanceSize = u32(sizeof(QuestObjective));
    RsHandleWord::BindHandleTypes<QuestObjective>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &QuestObjective::GetAttributes, &WriteResource, &ReadResource);
}

void ObjectiveData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<String>("Text", false, QUILL_MEMBER_POSITION(ObjectiveData, Text)));
    list.Add(new ReferenceAttribute<bool>("Completed", false, QUILL_MEMBER_POSITION(ObjectiveData, Completed)));
}
QUILL_RECORD_DEFINE(ObjectiveData, &ObjectiveData::DeclareAttributes)
