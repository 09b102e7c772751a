#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "sim/Component.h"

class QuillRules;
class RTTIPrototype;

// Lets its entity exist only while the story allows: every prerequisite reached (a completed
// mission or a quest accomplishment), no post-requisite reached and, optionally, the local
// player's power of a costume off. When that stops holding the entity is stripped to this
// component, which keeps its place; when it holds again the entity is rebuilt from its prototype
// there. The rules' tick updates every one of the main world. Simulation thread.
class CoRequirements final : public Component
{
    QUILL_RTTI(CoRequirements)
public:
    CoRequirements();
    ~CoRequirements() override;

    // Evaluates the requirements and strips or rebuilds the entity when their answer changed.
    void Update();
    // Every gate of world 0 (the rules' tick calls it).
    static void UpdateAll();

    bool IsEnabled() const { return m_enabled; }
    RTTIPrototype* GetCachedPrototype() const { return m_prototype; }
    Array<Name>& GetPreRequisites() { return m_preRequisites; }
    Array<Name>& GetPostRequisites() { return m_postRequisites; }
    void SetDisableOnCostumePower(const Name& costume) { m_disableOnCostumePower = costume; }

    static void DeclareAttributes(AttributeArray& list);

private:
    bool AreMet(QuillRules& rules) const;
    void Disable(QuillRules& rules);
    void Enable();
    void SetCachedPrototype(RTTIPrototype* prototype);

    Array<Name> m_preRequisites;
    Array<Name> m_postRequisites;
    Name m_disableOnCostumePower;
    vec3 m_savedPosition;
    quat m_savedRotation;
    float m_savedScale = 1.0f;
    RTTIPrototype* m_prototype = nullptr;
    bool m_enabled = true;
};
