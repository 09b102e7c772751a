/*
 * Swaps the global object shadow type at Start and puts the earlier one back on destruction. The
 * command itself carries the saved type between the two calls, with m_hasPrevious telling whether
 * there is one.
 */
#include "cutscene/commands/CcSetObjectShadowType.h"

#include "core/Enum.h"
#include "cutscene/CutsceneServices.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include <typeinfo>

// Only a type this command replaced is put back: one that never started leaves the setting alone.
CcSetObjectShadowType::~CcSetObjectShadowType()
{
    if (m_hasPrevious)
        CutsceneServices::Get().SetObjectShadowType(m_previous);
}

void CcSetObjectShadowType::Start()
{
    CutsceneServices& services = CutsceneServices::Get();
    // The read must come before the write, or the command would save its own type. Overlapping
    // commands unwind correctly in reverse order: from type 1, A sets 0 and B sets 2; deleting B
    // then A gives 0, then 1.
    m_previous = services.GetObjectShadowType();
    m_hasPrevious = true;
    services.SetObjectShadowType(ObjectShadowType_);
}

void CcSetObjectShadowType::RegisterEnums()
{
    const std::type_info& type = typeid(ObjectShadowType);
    Enum::AddValue(type, "kST_Disabled", kST_Disabled);
    Enum::AddValue(type, "kST_ShadowMap", kST_ShadowMap);
    Enum::AddValue(type, "kST_DropShadow", kST_DropShadow);
}

void CcSetObjectShadowType::DeclareAttributes(AttributeArray& list)
{
    // The names are registered first because the attribute's hint below refers to the enumeration
    // by name.
    RegisterEnums();
    DeclareMeta(list, "Set Object Shadow Type", "Changes the type of object shadows.", "Global");
    auto* kind = new ReferenceAttribute<ObjectShadowType>("ObjectShadowType", false,
                                                          QUILL_MEMBER_POSITION(CcSetObjectShadowType, ObjectShadowType_));
    kind->SetDescription("Object shadow type.");
    kind->AppendMetadata("Enum:ObjectShadowType:kST_ShadowMap");
    list.Add(kind);
}

QUILL_RTTI_DEFINE(CcSetObjectShadowType, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetObjectShadowType>,
                  &CcSetObjectShadowType::DeclareAttributes, nullptr)
