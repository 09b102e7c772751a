#pragma once

#include "core/String.h"
#include "sim/Action.h"

// An action whose behaviour is a script table. Activation calls the global script function
// CreateAction(name, entity, action), whose result is the table; its methods OnActivated,
// OnTick, OnThink, OnDeactivated and OnMessageReceived run the action (each may be missing, and
// OnTick or OnThink may also be a coroutine). Script errors are caught and dropped: in Tick and
// Think they fail the action. Every call leaves the script stack as it found it.
class LuaAction final : public Action
{
    QUILL_RTTI(LuaAction)
public:
    LuaAction() = default;
    ~LuaAction() override;

    void OnMessageReceived(Message& message) override;
    void OnActivated() override;
    void OnDeactivated() override;
    s32 Tick(float dt) override;
    s32 Think(float dt) override;

    const String& GetName() const { return m_name; }
    void SetName(const char* name) { m_name.Assign(name); }
    bool HasTable() const { return m_table != -2; }

    static void DeclareAttributes(AttributeArray& list);

private:
    // Calls the method named `method` of the table (OnTick or OnThink) with dt and maps its result.
    s32 Step(const char* method, float dt);
    void ReleaseTable();

    String m_name;
    s32 m_table = -2;
};
