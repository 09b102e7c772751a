/*
 * Times two parts of localization: loading a story's 20,000 lines through LineCodeManager beside
 * RapidJSON parsing the same lines, and finding line codes by name beside a locked hash map. The
 * load reads no files. Hooks turn resource names into row handles, and acquiring a handle parses
 * text generated in memory. Acquired objects are collected in a global list and deleted after each
 * pass, because the release hook frees nothing. The hooks have to be in place before the manager
 * loads a story.
 */
#include "bench/PairedRun.h"
#include "core/LineCode.h"
#include "reflection/TextInputDataStream.h"
#include "resources/RsObjectManager.h"
#include "ui/UiResources.h"
#include "ui/localization/LineCodeManager.h"
#include "ui/localization/LocalizationResources.h"

#include <absl/container/flat_hash_map.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <malloc.h>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr int kLineCount = 20000;

// The story and its one table as text, and the same lines as JSON.
struct StoryTexts
{
    std::string story;
    std::string table;
    std::string json;
};

// Generated on the first call and kept for the life of the process. BM_LoadStoryText calls it once
// before the paired run, so no pass pays for building the texts.
const StoryTexts& Texts()
{
    static const StoryTexts s_texts = []
    {
        StoryTexts t;
        t.story = "Story { StoryName = \"Bench\"; Languages = { kLANG_enUS = LanguageData { StringTables = [ "
                  "\"Strings/Bench\" ]; AudioProjects = [ ]; }; }; }";
        t.table = "StringTable\n{\n    LineCodeData =\n    {\n";
        t.json = "{\"LineCodeData\":{";
        // The longest formatted line is under 200 characters. A line that outgrew the buffer would
        // be cut by snprintf, losing its closing brace and spoiling the whole text.
        char line[256];
        for (int i = 0; i < kLineCount; ++i)
        {
            std::snprintf(line, sizeof(line),
                          "        \"LC_BENCH_LINE_%05d\" = LineCodeData { Text = \"Line %d of the bench story, a "
                          "sentence of ordinary length.\"; Character = \"Mira\"; VolumeDB = -3; };\n",
                          i, i);
            t.table += line;
            std::snprintf(line, sizeof(line),
                          "%s\"LC_BENCH_LINE_%05d\":{\"Text\":\"Line %d of the bench story, a sentence of ordinary "
                          "length.\",\"Character\":\"Mira\",\"VolumeDB\":-3}",
                          i ? "," : "", i, i);
            t.json += line;
        }
        t.table += "    };\n}\n";
        t.json += "}}";
        return t;
    }();
    return s_texts;
}

// Row 0 the story, row 1 the table; each acquisition reads the text as a load would.
u32 BenchLookup(const char* name, const char*)
{
    return std::string(name) == "Strings/Bench" ? RsHandle::FromRow(1).GetWord() : RsHandle::FromRow(0).GetWord();
}

// Parses a fresh object on each call and returns null if the parse fails. The handle's row picks
// the text and the type name picks the reader, so the two must agree: row 0 shifts down to 0 and
// is read as a Story, row 1 as a StringTable.
void* BenchAcquire(u32 handle, const char* typeName)
{
    const std::string& text = (handle >> 4) == 0 ? Texts().story : Texts().table;
    TextInputDataStream in(text.c_str(), 0);
    void* object = nullptr;
    const bool ok =
        std::string(typeName) == "Story" ? RsReadObject<Story>(&object, in) : RsReadObject<StringTable>(&object, in);
    return ok ? object : nullptr;
}

void BenchRelease(u32 handle, const char*)
{
    (void)handle;
    // The objects are freed by the pass that acquired them (see BenchObjects).
}

std::vector<RTTIObject*> g_acquired;
void* BenchAcquireKept(u32 handle, const char* typeName)
{
    void* object = BenchAcquire(handle, typeName);
    // A failed parse is kept as null, which delete accepts. The cast from void* relies on the
    // RTTIObject base lying at the object's own address.
    g_acquired.push_back(static_cast<RTTIObject*>(object));
    return object;
}

const UiResources::Hooks kBenchHooks = {&BenchLookup, &BenchAcquireKept, &BenchRelease, nullptr};

void BM_LoadStoryText(benchmark::State& state)
{
    // Both sides free megabytes between passes: keep the heap from handing them back to the
    // system, so that neither side's figure is the page faults of getting them again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    LocalizationResources::RegisterTypes();
    UiResources::SetHooks(&kBenchHooks);
    RsHandle::Hooks handleHooks;
    // BenchLookup ignores its second argument, so the type need not be turned into a name here.
    handleHooks.lookup = [](const char* name, const std::type_info&) -> u32 { return BenchLookup(name, ""); };
    RsHandle::SetHooks(handleHooks);
    LineCode::Reserve();
    (void)Texts();
    LineCodeManager::Create();
    LineCodeManager& manager = *LineCodeManager::Get();
    const RsRef<Story> story(RsHandle::FromRow(0));
    auto freeAcquired = []
    {
        for (RTTIObject* object : g_acquired)
            delete object;
        // Without this the next pass would delete the same objects a second time.
        g_acquired.clear();
    };
    rapidjson::Document document;
    RunPaired(state, PairedSide([&] { manager.LoadStoryText(story, Languages::kLANG_enUS); }, [] {}, freeAcquired),
              PairedSide([&] { document.Parse(Texts().json.c_str()); }), double(kLineCount));
    state.counters["text_bytes"] = double(Texts().table.size());
    // The manager goes while the hooks are still set, so a release it makes still reaches
    // BenchRelease.
    LineCodeManager::Destroy();
    UiResources::SetHooks(nullptr);
    RsHandle::SetHooks(RsHandle::Hooks());
}
BENCHMARK(BM_LoadStoryText)->Unit(benchmark::kMillisecond);

// Look-ups of names already known, as data loading does for every line.
void BM_LineCodeFromName(benchmark::State& state)
{
    constexpr int kNames = 4096;
    std::vector<std::string> names;
    absl::flat_hash_map<std::string, int> table;
    std::mutex lock;
    for (int i = 0; i < kNames; ++i)
    {
        names.push_back("LC_LOOKUP_NAME_" + std::to_string(i * 7919));
        // FromName meets every name here first, so the timed loop looks up only known names. The
        // same codes fill the peer's table, so its find always succeeds.
        table.emplace(names.back(), LineCode::FromName(names.back().c_str()).GetCode());
    }
    int sink = 0;
    RunPaired(state,
              PairedSide(
                  [&]
                  {
                      for (const std::string& name : names)
                          sink += LineCode::FromName(name.c_str()).GetCode();
                  }),
              PairedSide(
                  [&]
                  {
                      for (const std::string& name : names)
                      {
                          // The lock is taken for each name, not once around the loop, so the peer
                          // pays for locking at every look-up. With one thread it is never
                          // contended.
                          std::lock_guard guard(lock);
                          sink += table.find(name)->second;
                      }
                  }),
              double(kNames));
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_LineCodeFromName);
} // namespace

BENCHMARK_MAIN();
