#pragma once

#include "app/script/LuaArgs.h"
#include "audio/Audio.h"
#include "audio/SoundProperties.h"
#include "platform/sound/SoundKit.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

// The test data of the audio folder, written from one table so that the kit's project, its
// programmer report and the voice bank agree on every index: the project text the kit reads,
// the report the audio manager merges, and the voice line table.
namespace AudioFixture
{
struct Cue
{
    const char* group; // group path inside the project
    const char* name;  // the event's (and the cue's) name
    const char* kitFields;
    void (*rules)(SoundProperties&);
};

struct ProjectRecipe
{
    const char* name;
    std::vector<const char*> groups; // paths, parents first
    std::vector<Cue> cues;
    std::vector<const char*> reverbs;
    const char* categories;
};

// The project text in the kit's format.
std::string ProjectText(const ProjectRecipe& recipe);
// The report of the same project: events numbered in the order of the cues, groups by their
// index path among their siblings, reverbs numbered from `firstReverb`.
void BuildReport(const ProjectRecipe& recipe, AudioProgrammerReport& report, int firstReverb = 0);
// The voice bank text of `waves` lines of the given lengths in milliseconds.
std::string VoiceBankText(const char* name, const std::vector<unsigned>& lengthsMs);

// The wave resources of a voice bank in their reflected text form: the wave list (line code
// names and lengths in seconds) and the marker list (marker words and points).
std::string WaveListText(const std::vector<std::string>& lines, const std::vector<float>& lengths);
std::string MarkerListText(const std::vector<unsigned>& words, const std::vector<unsigned>& points);

// The standard project "P" of the audio tests.
const ProjectRecipe& Standard();

// Sound kit files, kit clock and report source in memory; audio started with the settings
// given, or left down when `start` is false. Shuts audio down at the end.
class Scope : public ::testing::Test
{
public:
    static inline std::map<std::string, std::string> s_files;
    static inline std::map<std::string, AudioProgrammerReport*> s_reports;
    static inline std::uint64_t s_nowMs = 1000;
    // The voice banks' lists by resource name ("Audio/Soundbanks/P/P_Win"), in text, read when
    // the voice line table asks for them.
    static inline std::map<std::string, std::pair<std::string, std::string>> s_voiceLists;

    void StartAudio(const AudioSettings& settings, const std::vector<const ProjectRecipe*>& projects);
    // Runs the audio update `frames` times with dt, moving the kit clock with it.
    void Run(float dt, int frames);
    void TearDown() override;

    static std::vector<std::string> CallsContaining(const char* text);
};

// The entity hooks of the script argument readers, with entities found by name through `find`.
Lua::EntityHooks NamedEntityHooks(RTTIObject* (*find)(const Name& name));

// A Lua state with the "sound" and "music" libraries.
class SoundScripts
{
public:
    SoundScripts();
    ~SoundScripts();
    SoundScripts(const SoundScripts&) = delete;
    SoundScripts& operator=(const SoundScripts&) = delete;

    // Runs "return <chunk>": "<result count>:<first result>" (booleans as true or false, other
    // values that are not text by their type name), or "error: <message>".
    std::string Run(const char* chunk);

    lua_State* lua = nullptr;
};
} // namespace AudioFixture
