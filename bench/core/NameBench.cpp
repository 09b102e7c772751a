#include "core/Name.h"

#include "bench/PairedRun.h"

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

template <class Set>
Set& Shared()
{
    static Set s_set;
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
                           const bool same = text == s_kept.back().Text() && text == *Shared<StdSet>().Intern(text) &&
                                             text == *Shared<AbslSet>().Intern(text);
                           if (!same)
                           {
                               std::fprintf(stderr, "interners disagree on %s\n", text.c_str());
                               std::abort();
                           }
                       }
                   });
}

// A pass: every thread of the crew interns kPassTexts known texts, each thread from its own
// starting point, keeping the last answer as a caller would.
constexpr u32 kPassTexts = 2048;

template <class Interner>
void InternRun(Interner& interner, int thread)
{
    const std::vector<std::string>& texts = Texts();
    u32 i = u32(thread) * (kTextCount / 4);
    for (u32 n = 0; n < kPassTexts; ++n)
    {
        benchmark::DoNotOptimize(interner.Intern(texts[i]));
        i = i + 1 == kTextCount ? 0 : i + 1;
    }
}

// Names over a locked set of strings, per text interned that the table already holds, on 1, 2 and
// 4 threads at once.
template <class Set>
void BM_InternHit(benchmark::State& state)
{
    Prepare();
    ThreadCrew crew(int(state.range(0)));
    Set& set = Shared<Set>();
    auto ours = [&]
    {
        crew.Run(
            [&](int thread)
            {
                NameInterner interner;
                InternRun(interner, thread);
            });
    };
    auto peer = [&]
    {
        crew.Run(
            [&](int thread)
            {
                SetInterner<Set> interner{set};
                InternRun(interner, thread);
            });
    };
    RunPaired(state, ours, peer, double(kPassTexts) * crew.GetThreadCount(), PairedClock::Wall);
}
} // namespace

BENCHMARK_TEMPLATE(BM_InternHit, StdSet)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_InternHit, AbslSet)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK_MAIN();
