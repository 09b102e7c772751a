#include "cutscene/CutsceneCommand.h"

#include "core/Name.h"
#include "cutscene/CutsceneResource.h"
#include "sim/CoActionQueue.h"
#include "sim/Entity.h"
#include "reflection/TypedAttribute.h"

CutsceneCommand::~CutsceneCommand()
{
    for (u32 i = m_changes.Count(); i-- > 0;)
        delete m_changes[i];
    m_changes.Free();
}

void CutsceneCommand::AddCutsceneObject(CutsceneObject* change)
{
    if (change)
        m_changes.Add(change);
}

CoActionQueue* CutsceneCommand::GetOrAddActionQueue(Entity* entity)
{
    if (!entity)
        return nullptr;
    if (CoActionQueue* queue = entity->GetComponent<CoActionQueue>())
        return queue;
    AddCutsceneObject(new CutsceneResource::AddComponentToEntity(entity, CoActionQueue::StaticType()));
    return entity->GetComponent<CoActionQueue>();
}

void CutsceneCommand::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("StartTime", false, QUILL_MEMBER_POSITION(CutsceneCommand, StartTime)));
    list.Add(new ReferenceAttribute<u32>("GroupID", false, QUILL_MEMBER_POSITION(CutsceneCommand, GroupID)));
}

void CutsceneCommand::DeclareMeta(AttributeArray& list, const char* commandName, const char* description,
                                  const char* actorType, bool writeActorType)
{
    const char* names[3] = {"CommandName", "Description", "ActorType"};
    const char* texts[3] = {commandName, description, actorType};
    for (int i = 0; i < 3; ++i)
    {
        auto* attribute = new AccessorAttribute<Name, CutsceneCommand>(names[i], true, &CutsceneCommand::GetEmptyMeta, nullptr);
        attribute->SetDescription(texts[i]);
        attribute->AppendMetadata("Hidden");
        if (i == 2 && !writeActorType)
            attribute->ClearFlags(kAttrWritten);
        list.Add(attribute);
    }
}

QUILL_RTTI_DEFINE(CutsceneCommand, RTTIObject, MemoryTag::Object, nullptr, &CutsceneCommand::DeclareAttributes,
                  nullptr)
