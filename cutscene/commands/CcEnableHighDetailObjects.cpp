/*
 * Sets a renderer-wide switch at the command's start and gives the earlier value back from the
 * destructor, so the command object's lifetime is the length of the override.
 */
#include "cutscene/commands/CcEnableHighDetailObjects.h"

#include "cutscene/CutsceneServices.h"
#include "reflection/TypedAttribute.h"

// Only a value this command replaced is put back: one that never started leaves the switch alone.
CcEnableHighDetailObjects::~CcEnableHighDetailObjects()
{
    if (m_hasSaved)
        CutsceneServices::Get().SetHighDetailObjects(m_saved);
}

void CcEnableHighDetailObjects::Start()
{
    CutsceneServices& services = CutsceneServices::Get();
    // The old value must be read before the new one is set, or the destructor would put back this
    // command's own choice. If the switch was true and the command sets false, m_saved holds true
    // and true returns at the end.
    m_saved = services.GetHighDetailObjects();
    m_hasSaved = true;
    services.SetHighDetailObjects(EnableHighDetailObjects);
}

void CcEnableHighDetailObjects::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Enable High Detail Objects", "Enables or disables high detail objects.", "Global");
    auto* enable = new ReferenceAttribute<bool>("EnableHighDetailObjects", false,
                                                QUILL_MEMBER_POSITION(CcEnableHighDetailObjects, EnableHighDetailObjects));
    enable->SetDescription("Enables or disables high detail objects.");
    enable->AppendMetadata("Boolean:bool:true");
    list.Add(enable);
}

QUILL_RTTI_DEFINE(CcEnableHighDetailObjects, CutsceneCommand, MemoryTag::Object,
                  RTTICreate<CcEnableHighDetailObjects>, &CcEnableHighDetailObjects::DeclareAttributes, nullptr)
