#include "core/Name.h"

#include <absl/container/flat_hash_set.h>
#include <absl/strings/string_view.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
constexpr u32 kTextCount = 10000;

// Identifier-like texts of varied length, as attribute and state names are.
const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> s_texts = []
    {
        static const char* const kStems[] = {"Speed", "AttackPower",          "bIsVisible", "OnEnterState",
                                             "Mesh",  "CameraShakeIntensity", "Door",       "TreasureChestOpened"};
        std::vector<std::string> texts;
        for (u32 i = 0; i < kTextCount; ++i)
            texts.push_back(std::string(kStems[i % 8]) + "_" + std::to_string(i * 7919u % 100000u));
        return texts;
    }();
    return s_texts;
}

// The interning peers: a set of owned strings behind a reader-writer lock, looked up by view.
struct StringViewHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

template <class Set, class View>
class LockedSet
{
public:
    const std::string* Intern(std::string_view text)
    {
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            auto it = m_set.find(View(text.data(), text.size()));
            if (it != m_set.end())
                return &*it;
        }
        std::unique_lock<std::shared_mutex> lock(m_lock);
        return &*m_set.emplace(text.data(), text.size()).first;
    }

private:
    std::shared_mutex m_lock;
    Set m_set;
};

using StdSet = LockedSet<std::unordered_set<std::string, StringViewHash, std::equal_to<>>, std::string_view>;
using AbslSet = LockedSet<absl::flat_hash_set<std::string>, absl::string_view>;

// Ours: the Name keeps its reference until the next intern replaces it, as a caller would.
struct NameInterner
{
    Name last;
    const char* Intern(std::string_view text)
    {
        last = Name::Intern(text.data(), u32(text.size()), Name::CopyText);
        return last.Text();
    }
};

template <class Set>
struct SetInterner
{
    Set& set;
    const char* Intern(std::string_view text) { return set.Intern(text)->c_str(); }
};

StdSet& SharedStdSet()
{
    static StdSet s_set;
    return s_set;
}

AbslSet& SharedAbslSet()
{
    static AbslSet s_set;
    return s_set;
}

// Every interner knows every text before timing, and each gives back that text.
void Prepare()
{
    static std::once_flag s_once;
    std::call_once(s_once,
                   []
                   {
                       static std::vector<Name> s_kept;
                       for (const std::string& text : Texts())
                       {
                           s_kept.push_back(Name::Intern(text.c_str(), Name::CopyText));
                           const bool same = text == s_kept.back().Text() && text == *SharedStdSet().Intern(text) &&
                                             text == *SharedAbslSet().Intern(text);
                           if (!same)
                           {
                               std::fprintf(stderr, "interners disagree on %s\n", text.c_str());
                               std::abort();
                           }
                       }
                   });
}

template <class Interner>
Interner MakeInterner();
template <>
NameInterner MakeInterner<NameInterner>()
{
    return NameInterner();
}
template <>
SetInterner<StdSet> MakeInterner<SetInterner<StdSet>>()
{
    return SetInterner<StdSet>{SharedStdSet()};
}
template <>
SetInterner<AbslSet> MakeInterner<SetInterner<AbslSet>>()
{
    return SetInterner<AbslSet>{SharedAbslSet()};
}

template <class Interner>
void BM_InternHit(benchmark::State& state)
{
    Prepare();
    const std::vector<std::string>& texts = Texts();
    Interner interner = MakeInterner<Interner>();
    u32 i = u32(state.thread_index()) * (kTextCount / 4);
    for (auto _ : state)
    {
        const std::string& text = texts[i];
        benchmark::DoNotOptimize(interner.Intern(text));
        i = i + 1 == kTextCount ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK_TEMPLATE(BM_InternHit, NameInterner)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_InternHit, SetInterner<StdSet>)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_InternHit, SetInterner<AbslSet>)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_MAIN();
