#pragma once

#include "cutscene/CutsceneCommand.h"

// The kind of shadow that objects cast.
enum ObjectShadowType : s32
{
    kST_Disabled = 0,
    kST_ShadowMap = 1,
    kST_DropShadow = 2,
};

// Switches the kind of object shadows; the kind in force before comes back when the command
// goes, whether it started or not (one that never started leaves shadow maps).
class CcSetObjectShadowType final : public InstantCutsceneCommand<CcSetObjectShadowType, 0x9085>
{
    QUILL_RTTI(CcSetObjectShadowType)
public:
    ObjectShadowType ObjectShadowType_ = kST_ShadowMap;

    ~CcSetObjectShadowType() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
    // The names of ObjectShadowType in the enumeration registry.
    static void RegisterEnums();

private:
    s32 m_previous = kST_ShadowMap;
    bool m_hasPrevious = false;
};
