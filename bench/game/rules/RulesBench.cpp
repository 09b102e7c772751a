/*
 * Times three jobs of QuillRules beside a plain counterpart doing comparable work: checkpoint text
 * against a rapidjson document, an atomic save against bare POSIX calls, and a tick over scripted
 * missions against direct Lua calls. Rules come from MakeRules and go back through DeleteRules,
 * and the two closures of a comparison are handed to RunPaired. Setup is done before that call and
 * the checks and counters after it, so neither falls inside the measured closures. The user root
 * and the script state are process-wide, so the benchmark that sets one also resets it at its end.
 */
#include "bench/PairedRun.h"
#include "game/missions/Mission.h"
#include "game/profile/SaveGameImpl.h"
#include "game/rules/QuillRules.h"
#include "resources/File.h"
#include "world/DomainManager.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kCheckpointMissions = 100;
constexpr int kScriptMissions = 50;

// Rules with a root mission of the given number of children, named "Mission<i>".
QuillRules* MakeRules(int missions)
{
    QuillRules::RegisterTypes();
    QuillRules* rules = new QuillRules();
    // The root has to exist before the loop, which hands its children to it.
    rules->CreateRootMission(Name::Intern("GameMission"));
    for (int i = 0; i < missions; ++i)
    {
        Mission* mission = new Mission();
        char name[32];
        std::snprintf(name, sizeof(name), "Mission%d", i);
        mission->SetMissionName(Name::Intern(name));
        rules->GetRootMission()->AdoptChild(Name::Intern(name), mission);
        // With 100 missions this marks 34 of them (0, 3, ... 99): 17 with true (0, 6, ... 96) and
        // 17 with false (3, 9, ... 99), so both values of the flag are exercised.
        if (i % 3 == 0)
            rules->SetMissionComplete(Name::Intern(name), i % 2 == 0);
    }
    return rules;
}

void DeleteRules(QuillRules* rules)
{
    delete rules;
    (void)DomainManager::FlushDeletedDomains();
}

// The same document as the checkpoint text: the level block, the save record, the mission tree and
// the saved checkpoint.
void WriteJsonCheckpoint(rapidjson::Writer<rapidjson::StringBuffer>& writer, const QuillRules& rules)
{
    writer.StartObject();
    writer.Key("Level");
    writer.String("Demo");
    writer.Key("SaveGameData");
    writer.StartObject();
    writer.Key("GameState");
    writer.String("Demo");
    writer.Key("PlayerPosition");
    writer.StartArray();
    for (int i = 0; i < 3; ++i)
        writer.Double(1.5);
    writer.EndArray();
    writer.Key("PlayerOrientation");
    writer.StartArray();
    for (int i = 0; i < 4; ++i)
        writer.Double(0.5);
    writer.EndArray();
    for (const char* key : {"CompletedPrimaryMissions", "CompletedSecondaryMissions"})
    {
        writer.Key(key);
        writer.StartArray();
        // Index 9 is the first letter after "Completed": 'P' in the primary key, 'S' in the
        // secondary one.
        const Array<Name>& list = key[9] == 'P' ? rules.GetCompletedPrimary() : rules.GetCompletedSecondary();
        for (const Name& name : list)
            writer.String(name.Text());
        writer.EndArray();
    }
    writer.EndObject();
    writer.Key("Mission");
    writer.StartObject();
    writer.Key("Name");
    writer.String("GameMission");
    writer.Key("Children");
    writer.StartArray();
    for (const auto& entry : rules.GetRootMission()->GetActiveChildren())
    {
        const Mission* mission = entry.value;
        writer.StartObject();
        writer.Key("Name");
        writer.String(mission->GetMissionName().Text());
        writer.Key("Children");
        // MakeRules builds a tree one level deep, so a child's own list is written empty and not
        // walked.
        writer.StartArray();
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    writer.Key("Checkpoint");
    writer.StartObject();
    writer.Key("SerializedCheckpoint");
    writer.String("");
    writer.EndObject();
    writer.EndObject();
}

void BM_CheckpointText(benchmark::State& state)
{
    QuillRules* rules = MakeRules(kCheckpointMissions);
    rapidjson::StringBuffer buffer;
    size_t ourBytes = 0;
    size_t peerBytes = 0;
    RunPaired(state,
              PairedSide(
                  [&]
                  {
                      rules->SaveCheckpoint(0);
                      KeepResult(ourBytes, size_t(rules->GetCheckpointText().Length()));
                  }),
              PairedSide(
                  [&]
                  {
                      // Clear keeps the buffer's storage, so later passes do not pay for growing
                      // it again. The writer is new on each pass because a rapidjson Writer
                      // accepts one root value until it is reset.
                      buffer.Clear();
                      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                      WriteJsonCheckpoint(writer, *rules);
                      KeepResult(peerBytes, size_t(buffer.GetSize()));
                  }));
    state.counters["our_bytes"] = double(ourBytes);
    state.counters["peer_bytes"] = double(peerBytes);
    DeleteRules(rules);
}

std::string MakeUserFolder()
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal. Its result points into the array, and the std::string copies it before
    // the array goes.
    char pattern[] = "/tmp/quill_bench_user_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? made : "/tmp";
}

void BM_AtomicAutosave(benchmark::State& state)
{
    QuillRules* rules = MakeRules(kCheckpointMissions);
    // The request body below is taken from the checkpoint text, so a checkpoint has to be saved
    // first.
    rules->SaveCheckpoint(0);
    const std::string folder = MakeUserFolder();
    File::SetRoot(File::kUserRoot, folder.c_str());
    SaveWriteRequest request;
    request.name.Assign("auto.sav");
    request.tag = kSlotFileTag;
    request.version = kSlotFileVersion;
    request.body = rules->GetCheckpointText();
    request.body.Append("|||");
    SaveGameImpl storage;
    // The bare peer: the same twelve header bytes and body, one write, fsync, close and rename.
    std::string bytes(12, '\0');
    // The header words are laid out lowest byte first by shifting, so the host's byte order plays
    // no part: a word 0x01020304 at w = 1 fills bytes 4 to 7 with 04 03 02 01. The length is read
    // after the suffix was appended and therefore includes it.
    const u32 words[3] = {kSlotFileTag, kSlotFileVersion, request.body.Length()};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[size_t(w * 4 + b)] = char(words[w] >> (8 * b));
    bytes.append(request.body.CStr(), request.body.Length());
    const std::string peerPath = folder + "/peer.sav";
    const std::string peerTemp = peerPath + ".tmp";
    bool ok = true;
    // The &= form still evaluates its right side once ok is false, so one failed write does not
    // turn the later passes into empty ones.
    RunPaired(state, PairedSide([&] { ok &= storage.Write(request); }),
              PairedSide(
                  [&]
                  {
                      const int file = ::open(peerTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                      // A short write counts as a failure. So does a failed open, since writing to
                      // descriptor -1 returns -1.
                      ok &= ::write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
                      // The data is flushed before the rename, so the final name is not given to a
                      // file whose contents are still waiting in memory.
                      ok &= ::fsync(file) == 0;
                      ::close(file);
                      ok &= ::rename(peerTemp.c_str(), peerPath.c_str()) == 0;
                  }),
              1.0, PairedClock::Wall);
    if (!ok)
        state.SkipWithError("a write failed");
    std::system(("rm -rf " + folder).c_str());
    File::SetRoot(File::kUserRoot, ".");
    DeleteRules(rules);
}

void BM_RulesTick(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    // An instance is an empty table whose lookups fall through __index to the class, which is how
    // Tick is found. Both this Tick and the 50 functions in "empty" do nothing, so the timing
    // shows the cost of the calls themselves.
    if (luaL_dostring(lua, R"(
        Missions = { GameMission = {} }
        function Missions.GameMission:Tick(dt) end
        function Classlib_CreateInstanceOf(path)
            return setmetatable({}, { __index = Missions.GameMission })
        end
        empty = {}
        for i = 1, 50 do empty[i] = function(dt) end end
    )") != 0)
    {
        state.SkipWithError("script");
        lua_close(lua);
        return;
    }
    // The state is set before any mission asks for its script instance below.
    GameRules::SetScriptState(lua);
    QuillRules* rules = MakeRules(0);
    for (int i = 0; i < kScriptMissions; ++i)
    {
        Mission* mission = new Mission();
        // All 50 missions carry the one name that has a script class, while the keys they are
        // adopted under stay distinct.
        mission->SetMissionName(Name::Intern("GameMission"));
        mission->CreateScriptInstance();
        char key[32];
        std::snprintf(key, sizeof(key), "Mission%d", i);
        rules->GetRootMission()->AdoptChild(Name::Intern(key), mission);
    }
    // The peer: the same number of empty Lua functions called through lua_pcall.
    int functions[kScriptMissions];
    lua_getglobal(lua, "empty");
    for (int i = 0; i < kScriptMissions; ++i)
    {
        // Lua arrays start at 1, hence i + 1. luaL_ref pops the function it stores, so the table
        // is back at index -1 for the next pass and the single pop after the loop removes it.
        lua_rawgeti(lua, -1, i + 1);
        functions[i] = luaL_ref(lua, LUA_REGISTRYINDEX);
    }
    lua_pop(lua, 1);
    RunPaired(state, PairedSide([&] { rules->Tick(1.0f / 30.0f); }),
              PairedSide(
                  [&]
                  {
                      for (int i = 0; i < kScriptMissions; ++i)
                      {
                          lua_rawgeti(lua, LUA_REGISTRYINDEX, functions[i]);
                          // The call takes one argument and asks for no results, so a successful
                          // call leaves the stack as it found it, however many passes are run.
                          lua_pushnumber(lua, 1.0 / 30.0);
                          (void)lua_pcall(lua, 1, 0, 0);
                      }
                  }),
              double(kScriptMissions));
    // Teardown runs against the setup: the missions with script instances go while the Lua state
    // is still open, then the shared pointer is cleared, and the state is closed last.
    DeleteRules(rules);
    GameRules::SetScriptState(nullptr);
    lua_close(lua);
}
} // namespace

BENCHMARK(BM_CheckpointText);
// Real time is used because waiting in fsync takes almost no CPU time. It matches the wall clock
// passed to RunPaired.
BENCHMARK(BM_AtomicAutosave)->UseRealTime();
BENCHMARK(BM_RulesTick);
BENCHMARK_MAIN();
