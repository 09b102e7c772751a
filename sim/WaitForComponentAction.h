#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "sim/Action.h"

// Waits until another entity's component of a class has no running action; fails when the entity
// or the component is gone.
class WaitForComponentAction final : public Action
{
    QUILL_RTTI(WaitForComponentAction)
public:
    WaitForComponentAction() = default;
    WaitForComponentAction(Entity* entity, const Name& className);

    s32 Think(float dt) override;

private:
    EntityRef m_entity;
    Name m_className;
};
