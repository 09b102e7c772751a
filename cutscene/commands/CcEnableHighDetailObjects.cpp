#include "cutscene/commands/CcEnableHighDetailObjects.h"

#include "cutscene/CutsceneServices.h"
#include "reflection/TypedAttribute.h"

CcEnableHighDetailObjects::~CcEnableHighDetailObjects() { CutsceneServices::Get().SetHighDetailObjects(m_saved); }

void CcEnableHighDetailObjects::Start()
{
    CutsceneServices& services = CutsceneServices::Get();
    m_saved = services.GetHighDetailObjects();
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
