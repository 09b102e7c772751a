#pragma once

#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "core/LineCode.h"
#include "game/battle/BattleEffects.h"
#include "game/hud/QuillHUD.h"
#include "tests/game/battle/BattleFixture.h"

#include <cstdio>
#include <string>
#include <vector>

// A hero in slot 1 (made from the party member "DastroCompanion" of world 0), a second party
// member in slot 3, an ogre in slot 4 at (4, 0, 0) and a goblin in slot 5, in a battle whose arena
// counts as loaded; effects spawn as looping instances, line codes read as "line <NAME>", and the
// local player has a HUD. Script calls go through Eval.
class BattleLibraryFixture : public BattleCutsceneFixture
{
protected:
    static constexpr const char* kPrototypes = R"(
Prototype DastroCompanion : BaseEntity { Add CoTransform {}; };
Prototype Hero : BaseEntity { Add CoTransform {}; Add CoBattleActor { HitPoints = 30; ActorType = kBATTLEACTORTYPE_Tech;
    StrongAgainst = kBATTLEACTORTYPE_Monster; WeakAgainst = kBATTLEACTORTYPE_Magic;
    ActionUITextPairs = [ <"attack", "Swing"> ];
    Anims = { kBATTLEANIM_Attack = "Anims/Swing"; kBATTLEANIM_GetUp = "Anims/GetUp"; }; }; };
Prototype Ogre : Goblin { Add CoBattleActor { HitPoints = 30; MonsterName = "*CHAR001TEXT"; MonsterLevel = 4;
    ActorType = kBATTLEACTORTYPE_Magic; TargetSelectionEffect = "Effects/OgreMarker"; UIEffectOffset = 1.5; }; };
)";

    void SetUp() override
    {
        s_extraNames["Effects/Spark"] = RsHandle::FromRow(11).GetWord();
        s_extraNames["Effects/Glow"] = RsHandle::FromRow(12).GetWord();
        s_extraNames["Effects/OgreMarker"] = RsHandle::FromRow(13).GetWord();
        s_extraNames["Particles/Effects/Combat/TargetUnit/TargetUnit"] = RsHandle::FromRow(14).GetWord();
        BattleCutsceneFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kPrototypes)), m_defined, kPrototypes, false,
                                             "library.proto"));
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase* {
            s_effectSpawns.push_back(spawn);
            s_effectInstances.push_back(new LoopingEffectInstance());
            return s_effectInstances.back();
        };
        EffectManager::SetFactory(factory);
        s_effectSpawns.clear();
        s_effectInstances.clear();
        LineCode::SetTextSource([](s32 code) { return LineText(code); });
        Lua::StartGlueScripts(m_lua, &LoadGlueSource);

        m_companion = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("DastroCompanion"),
                                              DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
        m_hero = Spawn("Hero", 0, vec3(-4.0f, 0.0f, 0.0f), m_companion);
        m_second = Spawn("Hero", 2, vec3(-4.0f, 0.0f, 4.0f), nullptr);
        m_ogre = Spawn("Ogre", 3, vec3(4.0f, 0.0f, 0.0f), nullptr);
        m_goblin = Spawn("Goblin", 4, vec3(4.0f, 0.0f, 4.0f), nullptr);
        Battle::Record& r = Battle::Edit();
        r.arenaLoaded = true;
        r.state = Battle::kStateChooseAction;
        r.requestedState = Battle::kStateChooseAction;
        r.currentActor = 0;
        r.battleStamps.Free(); // the queue outlives battles; only a HUD with an inventory empties it

        s_hud = new QuillHUD(m_player);
        QuillHUD::Hooks hooks;
        hooks.localPlayerHud = []() { return s_hud; };
        hooks.isGameRunning = []() { return true; };
        // The camera sees world x and y as device coordinates.
        hooks.viewProjection = [](mat4& out) {
            out = mat4();
            return s_hasCamera;
        };
        QuillHUD::SetHooks(&hooks);
        s_hasCamera = true;
    }

    void TearDown() override
    {
        Battle::Edit().arenaLoaded = false;
        Lua::StopGlueScripts();
        QuillHUD::SetHooks(nullptr);
        delete s_hud;
        s_hud = nullptr;
        BattleCutsceneFixture::TearDown();
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        ActionBodyHooks::Set(m_savedBody);
        LineCode::SetTextSource(nullptr);
    }

    CoBattleActor* Spawn(const char* prototype, s32 slot, const vec3& at, Entity* source)
    {
        Entity* entity = Battle::SpawnActor(nullptr, slot, RTTIPrototype::FindByName(prototype), source);
        CoBattleActor* actor = CoBattleActor::Find(entity);
        EXPECT_NE(actor, nullptr) << prototype;
        if (actor != nullptr)
            actor->Teleport(at, quat());
        return actor;
    }

    static int LoadGlueSource(const char* path, lua_State* state)
    {
        const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
        return luaL_loadfile(state, file.c_str());
    }

    // The reflected object the call returns, or null.
    RTTIObject* EvalObject(const std::string& call)
    {
        lua_settop(m_lua, 0);
        const std::string chunk = "return battle." + call;
        RTTIObject* object = nullptr;
        if (luaL_dostring(m_lua, chunk.c_str()) == 0 && lua_gettop(m_lua) >= 1 && lua_istable(m_lua, 1))
            object = Lua::ReadRTTIObjectArg(m_lua, 1, nullptr, false);
        lua_settop(m_lua, 0);
        return object;
    }

    // Stable for the test's life, as a string table's texts are.
    static const char* LineText(s32 code)
    {
        static std::map<s32, std::string> s_texts;
        std::string& text = s_texts[code];
        if (text.empty())
            text = std::string("line ") + LineCode::GetName(LineCode(code));
        return text.c_str();
    }

    // The results of one call ("battle." is put before the text), each as text: numbers by %g,
    // booleans, "nil", strings in quotes, integer script values as "#N", other values by type.
    std::vector<std::string> Eval(const std::string& call)
    {
        const std::string chunk = "return battle." + call;
        std::vector<std::string> out;
        lua_settop(m_lua, 0);
        if (luaL_loadstring(m_lua, chunk.c_str()) != 0 || lua_pcall(m_lua, 0, LUA_MULTRET, 0) != 0)
        {
            out.push_back(std::string("error: ") + lua_tostring(m_lua, -1));
            lua_settop(m_lua, 0);
            return out;
        }
        for (int i = 1; i <= lua_gettop(m_lua); ++i)
        {
            char text[64];
            switch (lua_type(m_lua, i))
            {
            case LUA_TNUMBER:
                std::snprintf(text, sizeof(text), "%.9g", lua_tonumber(m_lua, i));
                out.push_back(text);
                break;
            case LUA_TBOOLEAN:
                out.push_back(lua_toboolean(m_lua, i) ? "true" : "false");
                break;
            case LUA_TNIL:
                out.push_back("nil");
                break;
            case LUA_TSTRING:
                out.push_back(std::string("\"") + lua_tostring(m_lua, i) + "\"");
                break;
            case LUA_TLIGHTUSERDATA:
                std::snprintf(text, sizeof(text), "#%d", Lua::GetInt(m_lua, i));
                out.push_back(text);
                break;
            default:
                out.push_back(lua_typename(m_lua, lua_type(m_lua, i)));
            }
        }
        lua_settop(m_lua, 0);
        return out;
    }

    // The results joined by spaces; "" for none.
    std::string EvalText(const std::string& call)
    {
        std::string joined;
        for (const std::string& value : Eval(call))
            joined += (joined.empty() ? "" : " ") + value;
        return joined;
    }

    static inline std::vector<EffectSpawn> s_effectSpawns;
    // Every instance made; one is deleted once it is released or has finished.
    static inline std::vector<EffectInstanceBase*> s_effectInstances;
    static inline QuillHUD* s_hud = nullptr;
    static inline bool s_hasCamera = true;
    FakeSkeletons m_body;
    IActionBody* m_savedBody = nullptr;
    Entity* m_companion = nullptr;
    CoBattleActor* m_hero = nullptr;
    CoBattleActor* m_second = nullptr;
    CoBattleActor* m_ogre = nullptr;
    CoBattleActor* m_goblin = nullptr;
};
