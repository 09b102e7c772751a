#include "sim/GameNotification.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaConvert.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "reflection/CompiledAttributes.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <functional>
#include <string>

namespace
{
// Counts live notifications (a leak or a double delete leaves it off zero) and fires on the
// updates it is told to, running an optional hook from inside its update.
class CountedNotification final : public GameNotification
{
public:
    static inline int s_live = 0;
    int updates = 0;
    bool fireOnUpdate = true;
    std::function<void()> onUpdate;

    CountedNotification() { ++s_live; }
    ~CountedNotification() override { --s_live; }
    void Update(float dt) override
    {
        (void)dt;
        ++updates;
        if (onUpdate)
            onUpdate();
        if (fireOnUpdate)
            Fire();
    }
};

class GameNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CountedNotification::s_live = 0;
        m_state = Lua::NewState();
        luaL_openlibs(m_state);
        Lua::SetGameState(m_state);
        ASSERT_EQ(luaL_dostring(m_state, "fired = 0\n"
                                         "function count() fired = fired + 1 end\n"
                                         "function broken() error('callback fails') end"),
                  0);
    }
    void TearDown() override
    {
        Lua::SetGameState(nullptr);
        lua_close(m_state);
        EXPECT_EQ(CountedNotification::s_live, 0);
    }

    CountedNotification* Make(const char* callback, bool persistent)
    {
        auto* notification = new CountedNotification;
        if (callback != nullptr)
        {
            lua_getglobal(m_state, callback);
            notification->SetCallbackFromScript(m_state, -1);
            lua_pop(m_state, 1);
        }
        notification->SetPersistent(persistent);
        return notification;
    }
    int Fired()
    {
        lua_getglobal(m_state, "fired");
        const int fired = int(lua_tonumber(m_state, -1));
        lua_pop(m_state, 1);
        return fired;
    }

    lua_State* m_state = nullptr;
};

TEST_F(GameNotificationTest, FiringCallsBackOnlyInAManagerAndDeactivatesUnlessPersistent)
{
    GameNotificationManager manager;
    CountedNotification* once = Make("count", false);
    CountedNotification* always = Make("count", true);
    CountedNotification* broken = Make("broken", true);
    EXPECT_FALSE(once->IsActive());
    manager.AddNotification(once);
    manager.AddNotification(always);
    manager.AddNotification(broken);
    manager.AddNotification(once); // held already: not added twice
    EXPECT_EQ(manager.GetCount(), 3u);
    EXPECT_TRUE(once->IsActive());
    EXPECT_EQ(once->GetManager(), &manager);

    const int top = lua_gettop(m_state);
    manager.Update(1.0f);
    EXPECT_EQ(lua_gettop(m_state), top); // the failing callback's error is dropped
    EXPECT_EQ(Fired(), 2);
    EXPECT_EQ(manager.GetCount(), 2u); // the one-shot is deleted at the update it fired in
    manager.Update(1.0f);
    EXPECT_EQ(Fired(), 3);
    EXPECT_EQ(always->updates, 2);

    // Outside a manager nothing is called back, but a one-shot still deactivates.
    CountedNotification loose;
    lua_getglobal(m_state, "count");
    loose.SetCallbackFromScript(m_state, -1);
    lua_pop(m_state, 1);
    loose.SetActive(true);
    loose.Fire();
    EXPECT_EQ(Fired(), 3);
    EXPECT_FALSE(loose.IsActive());
}

// Callbacks that add or remove notifications do not disturb the walk: an added one waits for the
// next update, a removed one is deleted at the end of this update, never during it.
TEST_F(GameNotificationTest, ChangesMadeDuringTheWalkTakeEffectAfterIt)
{
    GameNotificationManager manager;
    CountedNotification* first = Make(nullptr, true);
    CountedNotification* second = Make(nullptr, true);
    CountedNotification* added = nullptr;
    first->onUpdate = [&]()
    {
        if (added != nullptr)
            return;
        added = Make(nullptr, true);
        manager.AddNotification(added);
        second->SetActive(false);
    };
    second->onUpdate = [&]() { ADD_FAILURE() << "a notification removed earlier in the walk was updated"; };
    manager.AddNotification(first);
    manager.AddNotification(second);

    first->onUpdate = [&, hook = first->onUpdate]()
    {
        hook();
        first->SetActive(false); // removes itself during its own update
        EXPECT_TRUE(manager.Holds(first));
    };
    manager.Update(0.1f);
    ASSERT_EQ(manager.GetCount(), 1u);
    EXPECT_EQ(manager.GetNotification(0), added);
    EXPECT_EQ(added->updates, 0);
    manager.Update(0.1f);
    EXPECT_EQ(added->updates, 1);
}

TEST_F(GameNotificationTest, RemovalByTypeIsExactAndDeletesAtTheNextUpdate)
{
    GameNotificationManager manager;
    CountedNotification* plain = Make(nullptr, true);
    CountedNotification* door = Make(nullptr, true);
    CountedNotification* lower = Make(nullptr, true);
    door->SetNotificationType("Door");
    lower->SetNotificationType("onevent");
    for (CountedNotification* n : {plain, door, lower})
    {
        n->fireOnUpdate = false;
        manager.AddNotification(n);
    }

    manager.RemoveOfType("OnEvent");
    EXPECT_FALSE(plain->IsActive());
    EXPECT_TRUE(door->IsActive());
    EXPECT_TRUE(lower->IsActive()); // case counts
    EXPECT_EQ(manager.GetCount(), 3u);
    manager.Update(0.0f);
    ASSERT_EQ(manager.GetCount(), 2u);
    EXPECT_EQ(manager.GetNotification(0), lower); // the last entry moved into the freed place
    EXPECT_EQ(manager.GetNotification(1), door);

    manager.DeactivateAll();
    EXPECT_EQ(manager.GetCount(), 2u);
    manager.Update(0.0f);
    EXPECT_EQ(manager.GetCount(), 0u);
}

// An owner whose script ends it from a callback destroys the manager during its own update: the
// walk finishes, then everything goes (the sanitizer sees any touch of freed memory).
TEST_F(GameNotificationTest, ManagerDestroyedFromACallbackGoesOnceItsUpdateIsDone)
{
    auto* manager = new GameNotificationManager;
    CountedNotification* killer = Make(nullptr, true);
    CountedNotification* later = Make(nullptr, true);
    killer->onUpdate = [&]() { GameNotificationManager::Destroy(manager); };
    later->onUpdate = [&]() { ADD_FAILURE() << "updated after its manager was destroyed"; };
    manager->AddNotification(killer);
    manager->AddNotification(later);
    manager->Update(0.1f);
    EXPECT_EQ(CountedNotification::s_live, 0);

    // Outside an update, destroying deletes at once, active notifications included.
    manager = new GameNotificationManager;
    manager->AddNotification(Make(nullptr, true));
    GameNotificationManager::Destroy(manager);
    EXPECT_EQ(CountedNotification::s_live, 0);
}

int CallNotificationMethod(lua_State* state, const RTTIType* type, const char* name)
{
    Array<LuaMethod> methods;
    type->GetLuaMethods(methods);
    for (const LuaMethod& method : methods)
        if (std::strcmp(method.name, name) == 0)
            return method.function(state);
    ADD_FAILURE() << "no method " << name;
    return 0;
}

TEST_F(GameNotificationTest, ScriptMethodsIgnoreArgumentsThatAreNoNotification)
{
    GameNotificationManager manager;
    CountedNotification* notification = Make(nullptr, true);
    const RTTIType* managerType = GameNotificationManager::StaticType();
    const RTTIType* notificationType = GameNotification::StaticType();

    Lua::PushObjectAddress(m_state, &manager);
    lua_pushnumber(m_state, 3);
    EXPECT_EQ(CallNotificationMethod(m_state, managerType, "AddNotification"), 0);
    EXPECT_EQ(manager.GetCount(), 0u);
    lua_settop(m_state, 0);

    Lua::PushObjectAddress(m_state, &manager);
    Lua::PushObjectAddress(m_state, notification);
    (void)CallNotificationMethod(m_state, managerType, "AddNotification");
    EXPECT_TRUE(notification->IsActive());
    lua_settop(m_state, 0);

    Lua::PushObjectAddress(m_state, notification);
    ASSERT_EQ(CallNotificationMethod(m_state, notificationType, "IsActive"), 1);
    EXPECT_TRUE(lua_toboolean(m_state, -1));
    lua_settop(m_state, 0);
    Lua::PushObjectAddress(m_state, notification);
    EXPECT_EQ(CallNotificationMethod(m_state, notificationType, "RemoveNotification"), 0);
    lua_settop(m_state, 0);
    EXPECT_FALSE(notification->IsActive());
    EXPECT_EQ(manager.GetCount(), 1u); // deleted by the next update, not at once
    manager.Update(0.0f);
    EXPECT_EQ(manager.GetCount(), 0u);
}
} // namespace

namespace
{
// A notification's callback lives in the script state only: the text stream never writes it and
// passes over one it meets, and the prototype compiler takes no value for it; the glue still
// reads the function back.
TEST_F(GameNotificationTest, TheCallbackIsNeitherStreamedNorCompiled)
{
    CountedNotification notification;
    lua_getglobal(m_state, "count");
    notification.SetCallbackFromScript(m_state, -1);
    lua_pop(m_state, 1);
    ASSERT_NE(notification.GetCallback(), GameNotification::kNoLuaRef);
    const Attribute* callback = GameNotification::StaticType()->FindAttribute(Name::Intern("Callback"));
    ASSERT_NE(callback, nullptr);

    TextOutputDataStream out;
    out.SetWriteDefaults(true);
    DataStream::WriteObject(out, notification);
    const std::string written = out.Finish().CStr();
    EXPECT_EQ(written.find("Callback"), std::string::npos) << written;

    const char* const kText = "{Callback=7;Persistent=true;}";
    TextInputDataStream in(kText, s32(std::strlen(kText)));
    CountedNotification read;
    Attribute::ReadAll(&read, GameNotification::StaticType()->GetAttributes(), in);
    EXPECT_FALSE(in.HasErrors());
    EXPECT_EQ(read.GetCallback(), GameNotification::kNoLuaRef);
    EXPECT_TRUE(read.IsPersistent()) << "the value after it is read";

    const char* const kBlock = "GameNotification{Callback=7;Persistent=true;}";
    TextInputDataStream block(kBlock, s32(std::strlen(kBlock)));
    CompiledAttributes compiled;
    ASSERT_TRUE(compiled.Compile(block, nullptr, GameNotification::StaticType()));
    CountedNotification applied;
    EXPECT_TRUE(compiled.Apply(&applied, GameNotification::StaticType()));
    EXPECT_EQ(applied.GetCallback(), GameNotification::kNoLuaRef);
    EXPECT_TRUE(applied.IsPersistent());

    EXPECT_EQ(Lua::PushAttributeValue(m_state, *callback, &notification, false, false), 1);
    lua_getglobal(m_state, "count");
    EXPECT_TRUE(lua_rawequal(m_state, -1, -2)) << "the glue pushes the referenced function";
    lua_pop(m_state, 2);
}
} // namespace
