/*
 * Runs game.SetHidden from a script on a real entity and uses the global message hook to record
 * which message the entity is handed.
 */
#include "render/RenderScriptFunctions.h"

#include "core/EntityHandleTable.h"
#include "render/CoRenderMesh.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Kept at file scope because the hook is a plain function and can't carry a pointer to the test's
// own data.
std::string s_delivered;

// Names each message the entity is handed, as its render components would hear it.
void NoteDelivery(Message* message, RTTIObject&)
{
    s_delivered += std::string(message->GetType()->GetNameText()) + ";";
}

TEST(SetHiddenScriptTest, TheEntityHearsHideOrUnhide)
{
    (void)HideMessage::StaticType();
    (void)UnhideMessage::StaticType();
    EntityHandleTable::Create();
    SimWorld* world = new SimWorld(0, nullptr);
    world->Initialize();
    Render_RegisterScriptFunctions();
    SimScriptState script;
    script.Open();
    script.SetGlobal("e", Entity::Create(Name::Intern("Lamp"), world, nullptr));
    Message::SetGlobalHook(&NoteDelivery);

    // Nil and a missing argument both count as false in Lua, hence the two extra UnhideMessage
    // entries.
    script.Run("game.SetHidden(e, true) game.SetHidden(e, false) game.SetHidden(e, nil) game.SetHidden(e)");
    EXPECT_EQ(s_delivered, "HideMessage;UnhideMessage;UnhideMessage;");
    EXPECT_NE(script.Run("game.SetHidden(nil, true)").find("expected Entity, got nil"), std::string::npos);

    // The hook is removed before teardown, so no later message reaches the log.
    Message::SetGlobalHook(nullptr);
    script.Close();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
