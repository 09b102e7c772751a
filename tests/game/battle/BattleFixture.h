#pragma once

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleRegistration.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/CoBattleProjectile.h"
#include "game/characters/CharacterRegistration.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
#include "reflection/RTTIPrototype.h"
#include "resources/File.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/MessageListener.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"
#include "tests/resources/TempFolder.h"
#include "tests/world/GameWorldsFixture.h"
#include "world/DomainManager.h"
#include "world/EffectManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// The two combatants of the battle tests: a hero and a goblin, each with an attack animation that
// resolves (the fixture's resource naming knows every "Anims/" name) and no skeleton. The hero's
// transformation cutscene and the goblin's special action cutscene resolve only where a test names
// them (BattleFixture::s_extraNames).
inline const char* const kBattlePrototypes = R"(
Prototype Superhero : BaseEntity { Add CoTransform {}; Add CoBattleActor { HitPoints = 10; XPValue = 10;
    TransformationCutscene = "Cutscenes/HeroIntro.ctsn"; Anims = { kBATTLEANIM_Attack = "Anims/HeroAttack"; }; Attack = BattleActionData { GameplayEventFrame = 12; }; }; };
Prototype Goblin : BaseEntity { Add CoTransform {}; Add CoBattleActor { HitPoints = 10; XPValue = 10;
    Anims = { kBATTLEANIM_Attack = "Anims/GoblinAttack"; }; Attack = BattleActionData { GameplayEventFrame = 12; };
    Special = BattleActionData { Cutscene = "Cutscenes/HeroIntro.ctsn"; }; }; };
Prototype TestPlayer : BaseEntity { Add CoTransform {}; };
Prototype FakeHero : BaseEntity { Add CoTransform {}; Add CoOutfit {}; };
)";

// A battle script object that logs every method call but "hasActiveCoroutines" (the internal
// callbacks by their callback name) into the global `log`; `handlers[name]` answers a callback;
// `coroutines` is what "hasActiveCoroutines" answers. gQuill logs "OnBattleDone won retreated".
inline const char* const kLoggingBattleManager = R"(
log = {}
handlers = {}
coroutines = false
local function add(text) log[#log + 1] = text end
gBattleManager = {}
function gBattleManager:internalCallback(name, nothing)
    add(name)
    local handler = handlers[name]
    if handler then return handler(nothing) end
end
function gBattleManager:hasActiveCoroutines() return coroutines end
function gBattleManager:internalRunCoroutines() add("internalRunCoroutines") end
function gBattleManager:internalUpdateActors() add("internalUpdateActors") end
function gBattleManager:onBattleInit() add("onBattleInit") end
function gBattleManager:onBattleShutdown() add("onBattleShutdown") end
gQuill = {}
function gQuill:OnBattleDone(won, retreated) add("OnBattleDone " .. tostring(won) .. " " .. tostring(retreated)) end
)";

// Counts the hide messages an entity receives.
class HideCounter final : public MessageListener
{
public:
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override
    {
        if (dynamic_cast<HideMessage*>(&message) != nullptr)
            ++hides;
        else if (dynamic_cast<UnhideMessage*>(&message) != nullptr)
            ++unhides;
    }
    int hides = 0;
    int unhides = 0;
};

// An effect instance that runs until it is stopped.
class LoopingEffectInstance final : public EffectInstanceBase
{
public:
    void Start() override { state = kRunning; }
    void Stop() override { state = kStopped; }
    void Finish() override { state = kFinishing; }
    void Release() override { state = kReleased; }
    bool Update(float) override { return state != kRunning; }
};

// Every entity with a CoBattleProjectile or named "Skeletal" has a skeleton; each animation is
// `length` seconds long; the playbacks are recorded and the last listener kept.
class FakeSkeletons final : public IActionBody
{
public:
    bool HasSkeleton(Entity* entity) override
    {
        return entity != nullptr &&
               (entity->GetComponent<CoBattleProjectile>() != nullptr || skeletal.count(entity) != 0);
    }
    bool GetJointWorldTransform(Entity* entity, const Name& joint, Transform& out) override
    {
        if (HasSkeleton(entity) && joint == Name::Intern("Head") && heads.count(entity) != 0)
        {
            out = Transform::Set(entity->GetTransform()->GetWorldPosition() + vec3(0.0f, 2.5f, 0.0f), quat());
            return true;
        }
        if (!HasSkeleton(entity) || joint != Name::Intern("Hand"))
            return false;
        out = Transform::Set(entity->GetTransform()->GetWorldPosition() + vec3(0.0f, 1.0f, 0.0f), quat());
        return true;
    }
    bool AttachToJoint(CoTransform*, Entity*, const Name&, const Transform&) override { return false; }
    void* PlayAnimation(Entity*, const AnimPlayback& playback, IAnimPlaybackListener* l) override
    {
        plays.push_back(playback);
        listener = l;
        return &node;
    }
    void FadeOutAnimation(Entity*, void*, float) override
    {
        ++fades;
        listener = nullptr;
    }
    void ReleaseAnimation(void*, bool) override
    {
        listener = nullptr;
        ++releases;
    }
    void SetAnimationRate(void*, float rate) override { rates.push_back(rate); }
    float GetAnimationLength(RsRef<AnimResource>) override { return length; }
    float GetAnimationFrameRate(RsRef<AnimResource>) override { return frameRate; }
    bool IsPhysicsCharacter(CoTransform*) override { return false; }
    void ForceCharacterState(CoTransform*, bool) override {}
    float GetCharacterMass(CoTransform*) override { return 0.0f; }
    void AddCharacterVelocity(CoTransform*, const vec3&) override {}
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }

    std::set<Entity*> skeletal;
    // Skeletal entities with a "Head" joint, 2.5 above the entity.
    std::set<Entity*> heads;
    std::vector<AnimPlayback> plays;
    std::vector<float> rates;
    IAnimPlaybackListener* listener = nullptr;
    float length = 1.0f;
    float frameRate = 30.0f;
    int fades = 0;
    int releases = 0;
    int node = 0;
};

// The game's session with the game's rules.
class BattleTestSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new QuillRules(); }
};

// The four worlds, the game's rules with a local player in world 0, the two prototypes and a Lua
// state with the "game" library and the logging battle script.
class BattleFixture : public testing::Test
{
protected:
    static constexpr float kStep = 1.0f / 30.0f;

    void SetUp() override
    {
        SimRegistration::Register();
        CharacterRegistration::Register();
        BattleRegistration::Register();
        Battle::Edit().battlesWithoutReward = 0; // as at the program's start
        (void)CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        RsHandle::Hooks hooks;
        hooks.lookup = &LookupTestResource;
        hooks.getName = &TestResourceName;
        m_savedHooks = RsHandle::GetHooks();
        RsHandle::SetHooks(hooks);
        SimHooks::SetSystems(&m_systems);
        m_manager = new GameWorldsFixture::Manager();
        m_manager->Initialize();
        m_manager->CreateWorlds();
        m_manager->SetRunning(true);
        s_world = m_manager->GetWorld(0);
        Prototype::SetWorldLookup([](s32 index) { return SimulationManager::Get()->GetWorld(u32(index)); });
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        Prototype::SetCompiledPrototypesEnabled(false);
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kBattlePrototypes)), m_defined, kBattlePrototypes, false,
                                             "battle.proto"));
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        m_rules = QuillRules::GetCurrentQuill();
        ASSERT_NE(m_rules, nullptr);
        m_player = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("TestPlayer"),
                                           DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
        ASSERT_NE(m_player, nullptr);
        m_rules->SetPlayerEntity(0, m_player);

        m_lua = luaL_newstate();
        luaL_openlibs(m_lua);
        GetScriptTable(ScriptLibrary::Game).Register(m_lua);
        GetScriptTable(ScriptLibrary::Battle).Register(m_lua);
        lua_settop(m_lua, 0);
        lua_register(m_lua, "TestPlayAnim", &TestPlayAnim);
        lua_register(m_lua, "TestDamage", &TestDamage);
        Lua::SetGameState(m_lua);
        Run(kLoggingBattleManager);
    }

    void TearDown() override
    {
        Battle::Shutdown();
        Lua::SetGameState(nullptr);
        lua_close(m_lua);
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        m_manager->Shutdown();
        delete m_manager;
        Component::FlushPendingDestroys();
        for (RTTIPrototype* prototype : m_defined)
            prototype->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        SimHooks::SetSystems(nullptr);
        RsHandle::SetHooks(m_savedHooks);
    }

    void Run(const char* chunk)
    {
        ASSERT_EQ(luaL_dostring(m_lua, chunk), 0) << lua_tostring(m_lua, -1);
        lua_settop(m_lua, 0);
    }

    // The log entries since the last call, joined by spaces.
    std::string TakeLog()
    {
        std::string out;
        lua_getglobal(m_lua, "log");
        const int count = int(lua_objlen(m_lua, -1));
        for (int i = m_logRead + 1; i <= count; ++i)
        {
            lua_rawgeti(m_lua, -1, i);
            out += (out.empty() ? "" : " ") + std::string(lua_tostring(m_lua, -1));
            lua_pop(m_lua, 1);
        }
        m_logRead = count;
        lua_pop(m_lua, 1);
        return out;
    }

    // One fixed step: the rules' tick (the battle's update), then the battle world's components.
    void Step()
    {
        m_rules->Tick(kStep);
        Component::FlushPendingDestroys();
        m_manager->GetWorld(3)->TickComponents(kStep);
        m_manager->GetWorld(3)->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }

    // Steps until the state is `state` (at most `limit` steps); the steps taken.
    int StepUntilState(s32 state, int limit = 200)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Step();
            if (Battle::Get().state == state)
                return i;
        }
        return -1;
    }

    static u32 LookupTestResource(const char* name, const std::type_info&)
    {
        if (std::strncmp(name, "Anims/", 6) == 0)
            return RsHandle::FromRow(1 + u32(std::strlen(name))).GetWord();
        const auto found = s_extraNames.find(name);
        return found != s_extraNames.end() ? found->second : RsHandle::kNone;
    }
    static const char* TestResourceName(u32) { return "Anims/Test"; }

    // TestPlayAnim(slot 1-6, kind): plays the actor's battle animation.
    static int TestPlayAnim(lua_State* state)
    {
        CoBattleActor* actor = Battle::GetActor(s32(lua_tointeger(state, 1)) - 1);
        lua_pushboolean(state, actor != nullptr && actor->PlayBattleAnim(s32(lua_tointeger(state, 2)), false, false));
        return 1;
    }
    // TestDamage(slot 1-6, amount): takes hit points off the actor.
    static int TestDamage(lua_State* state)
    {
        if (CoBattleActor* actor = Battle::GetActor(s32(lua_tointeger(state, 1)) - 1))
            actor->SetHitPoints(actor->GetHitPoints() - s32(lua_tointeger(state, 2)));
        return 0;
    }

    // Further resource names the fixture resolves, with their handle words.
    static inline std::map<std::string, u32> s_extraNames;
    static inline SimWorld* s_world = nullptr;
    GameWorldsFixture::Systems m_systems;
    GameWorldsFixture::Manager* m_manager = nullptr;
    BattleTestSession m_session;
    QuillRules* m_rules = nullptr;
    Entity* m_player = nullptr;
    lua_State* m_lua = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    RsHandle::Hooks m_savedHooks;
    int m_logRead = 0;
};

// The battle fixture with the resource system on an empty data folder and the game's cutscene
// manager. Cutscenes without files are registered by name for one test (before SetUp when the
// fixture's prototypes name them).
class BattleCutsceneFixture : public BattleFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_data = new TempFolder();
        Cutscene_RegisterTypes();
        File::SetRoot(File::kDataRoot, s_data->Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
    }
    static void TearDownTestSuite()
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        delete s_data;
        s_data = nullptr;
    }

    // Registered afresh for each test, as a finished cutscene may let its resource go.
    RsRef<Cutscene> RegisterCutscene(const char* name)
    {
        const RsRef<Cutscene> cutscene = Cutscene::RegisterAsResource(new Cutscene());
        s_extraNames[name] = cutscene.GetWord();
        m_cutscenes.push_back(cutscene);
        return cutscene;
    }

    void SetUp() override
    {
        BattleFixture::SetUp();
        HrCutsceneManager::Create();
    }
    void TearDown() override
    {
        BattleFixture::TearDown();
        HrCutsceneManager::DestroyGame();
        s_extraNames.clear();
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Cutscene");
        for (const RsRef<Cutscene>& cutscene : m_cutscenes)
            Rs_InstanceMgr::Get()->Release(cutscene.GetRow(), type);
        m_cutscenes.clear();
    }

    static inline TempFolder* s_data = nullptr;
    std::vector<RsRef<Cutscene>> m_cutscenes;
};
