/*
 * Feeds the audio code from memory. A recipe becomes both the project text that the sound kit
 * reads and the report that goes with it, and small hook functions look these up in Scope's maps
 * by path. StartAudio installs the hooks and fills the maps before it loads the projects, Run
 * moves the kit clock and the audio update together, and TearDown undoes both. The maps and the
 * clock are static because the hooks reach them without a Scope object, so whatever a test leaves
 * there lasts until TearDown. SoundScripts runs Lua chunks against the sound and music libraries
 * and turns their results into one string.
 */
#include "tests/audio/AudioFixture.h"

#include "app/script/ScriptFunctionTable.h"
#include "audio/SoundScriptFunctions.h"
#include "audio/VoiceBankResources.h"
#include "reflection/TextInputDataStream.h"
#include "sim/Component.h"
#include "sim/Entity.h"

#include <cstring>

namespace AudioFixture
{
namespace
{
bool ReadFromMap(const char* path, std::string& out, void*)
{
    // The media path is whatever the file layer resolved; the files are keyed by what follows
    // the last "Audio/".
    const char* key = std::strstr(path, "Audio/");
    // Each search starts one character past the previous hit, so it finds the next folder and not
    // the same one again. With no hit at all the loop is skipped and key stays null.
    const char* at = key;
    while (at && (at = std::strstr(at + 1, "Audio/")) != nullptr)
        key = at;
    // The 6 skips the characters of "Audio/": "x/Audio/P/P.fev" is looked up as "P/P.fev". A path
    // without that folder is looked up whole.
    auto it = Scope::s_files.find(key ? key + 6 : path);
    if (it == Scope::s_files.end())
        return false;
    out = it->second;
    return true;
}

std::uint64_t Clock(void*) { return Scope::s_nowMs; }

const AudioProgrammerReport* ReportFromMap(const char* path, void**)
{
    auto it = Scope::s_reports.find(path);
    return it == Scope::s_reports.end() ? nullptr : it->second;
}

// ReportFromMap lends out pointers that stay owned by Scope::s_reports until TearDown, so
// releasing one must not delete it.
void NoRelease(void*) {}

// The caller owns the returned object. Text that cannot be read as a T gives null.
template <class T>
T* ReadText(const std::string& text)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    return RTTIObject::CreateFromStream(in, read, T::StaticType()) ? static_cast<T*>(read) : nullptr;
}

// The lists are read afresh for each request and deleted on release, as a resource would be.
bool VoiceListsFromMap(const char* path, Audio::VoiceBankLists& lists, void** token)
{
    auto it = Scope::s_voiceLists.find(path);
    if (it == Scope::s_voiceLists.end())
        return false;
    // The pair serves as the token, so that the release can find both lists again. It is handed
    // over even when one text fails to parse; the result is then false, and the token still leads
    // to the list that was read.
    auto* read = new std::pair<AudioWavebankData*, AudioWavbankMarkers*>(
        ReadText<AudioWavebankData>(it->second.first), ReadText<AudioWavbankMarkers>(it->second.second));
    *token = read;
    lists.waves = read->first;
    lists.markers = read->second;
    return read->first && read->second;
}

void ReleaseVoiceLists(void* token)
{
    // An unknown path returns before a token is set, so a null token is accepted here. Either list
    // may be null as well, which delete allows.
    auto* read = static_cast<std::pair<AudioWavebankData*, AudioWavbankMarkers*>*>(token);
    if (!read)
        return;
    delete read->first;
    delete read->second;
    delete read;
}

void Plain(SoundProperties&) {}
// These rules go into the report only. The kit learns of looping and 3D from the cue's kitFields,
// so the two have to be changed together.
void Looping3DWithCutoff(SoundProperties& p)
{
    p.Is3D = true;
    p.Loops = true;
    p.CutoffRadius = 10.0f;
}
void Retrigger(SoundProperties& p) { p.MinRetriggerTime = 0.5f; }
void DucksMusicTo03(SoundProperties& p)
{
    // The two arrays run in step: the volume belongs to the category at the same index.
    p.CategoriesToDuck.Add(Name::Intern("music"));
    p.DuckingVolumes.Add(0.3f);
}
void DucksMusicTo05(SoundProperties& p)
{
    p.CategoriesToDuck.Add(Name::Intern("music"));
    p.DuckingVolumes.Add(0.5f);
}
// In seconds; the kit fields of the cue "Line" give the same length as 2000 ms.
void Voice(SoundProperties& p) { p.Duration = 2.0f; }
} // namespace

std::string ProjectText(const ProjectRecipe& recipe)
{
    // The categories text is inserted as it stands, so it has to bring its own line ends.
    std::string text = std::string("project ") + recipe.name + "\n" + recipe.categories;
    for (const char* group : recipe.groups)
        text += std::string("group ") + group + "\n";
    for (const Cue& cue : recipe.cues)
        text += std::string("event ") + cue.group + "/" + cue.name + " " + cue.kitFields + "\n";
    // Every reverb gets the same figures, so two presets differ by name and position alone. The
    // reverb test counts on the decay time of 2.5.
    for (const char* reverb : recipe.reverbs)
        text += std::string("reverb ") + reverb + " 2.5 0.8 0.02 0.04 -1500 300 80 90 -500 0 4000 200\n";
    return text;
}

void BuildReport(const ProjectRecipe& recipe, AudioProgrammerReport& report, int firstReverb)
{
    // Emptied first so that a report used before keeps no old rows, which would push the new rows
    // out of step with the recipe.
    report.Events.Resize(0);
    report.Groups.Resize(0);
    report.Reverbs.Resize(0);
    for (size_t i = 0; i < recipe.cues.size(); ++i)
    {
        SoundProperties& p = report.Events[report.Events.AddDefault()];
        // The cue's position is its id. ProjectText writes the events in the same order, and that
        // is all that keeps the two sides in agreement.
        p.Id = s32(i);
        p.Name_ = Name::Intern(recipe.cues[i].name);
        // The rules run last and may therefore change what was set above; a cue without rules
        // keeps the defaults.
        if (recipe.cues[i].rules)
            recipe.cues[i].rules(p);
    }
    for (const char* group : recipe.groups)
    {
        // The index path: each level's index among the groups of the same parent, in file order.
        ProgrammerReportGroup& out = report.Groups[report.Groups.AddDefault()];
        const std::string path = group;
        out.Name_ = Name::Intern(path.substr(path.rfind('/') + 1).c_str());
        std::string prefix;
        size_t from = 0;
        while (true)
        {
            // Each pass handles one level of the path. For "Amb/Birds" the first looks at "Amb"
            // with an empty prefix, the second at "Amb/Birds" with the prefix "Amb".
            const size_t slash = path.find('/', from);
            const std::string level = path.substr(0, slash);
            // Counts the groups with the same parent that are listed before this level. In
            // Standard(), "Voice" comes after "Amb" at the top and "Amb/Birds" has another parent,
            // so its path is {1}; "Amb/Birds" itself gets {0, 0}.
            s32 index = 0;
            for (const char* other : recipe.groups)
            {
                const std::string o = other;
                const size_t cut = o.rfind('/');
                const std::string parent = cut == std::string::npos ? std::string() : o.substr(0, cut);
                // Reaching the level itself ends the count, so every parent has to be listed as a
                // group of its own.
                if (o == level)
                    break;
                if (parent == prefix)
                    ++index;
            }
            out.IDs.Add(index);
            if (slash == std::string::npos)
                break;
            prefix = level;
            from = slash + 1;
        }
    }
    for (size_t i = 0; i < recipe.reverbs.size(); ++i)
    {
        ProgrammerReportReverb& r = report.Reverbs[report.Reverbs.AddDefault()];
        r.Name_ = Name::Intern(recipe.reverbs[i]);
        // Reverb numbers run on across projects: after a first project with one reverb, the second
        // project's first reverb is 1.
        r.Index = firstReverb + s32(i);
    }
}

std::string VoiceBankText(const char* name, const std::vector<unsigned>& lengthsMs)
{
    std::string text = std::string("voicebank ") + name + "\n";
    // A wave's number is its position, so {2000, 500} gives "wave 0 2000" and "wave 1 500".
    for (size_t i = 0; i < lengthsMs.size(); ++i)
        text += "wave " + std::to_string(i) + " " + std::to_string(lengthsMs[i]) + "\n";
    return text;
}

std::string WaveListText(const std::vector<std::string>& lines, const std::vector<float>& lengths)
{
    // The first element follows a space and the others a comma, so an empty list is written as "[
    // ]". Lengths are written with six decimals, 1.5 as 1.500000.
    std::string text = "AudioWavebankData\n{\n    WavNames = [";
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? ", " : " ") + lines[i];
    text += " ];\n    WavLengths = [";
    for (size_t i = 0; i < lengths.size(); ++i)
        text += (i ? ", " : " ") + std::to_string(lengths[i]);
    return text + " ];\n}\n";
}

std::string MarkerListText(const std::vector<unsigned>& words, const std::vector<unsigned>& points)
{
    std::string text = "AudioWavbankMarkers\n{\n    CueIndices = [";
    for (size_t i = 0; i < words.size(); ++i)
        text += (i ? ", " : " ") + std::to_string(words[i]);
    text += " ];\n    CuePoints = [";
    for (size_t i = 0; i < points.size(); ++i)
        text += (i ? ", " : " ") + std::to_string(points[i]);
    return text + " ];\n}\n";
}

const ProjectRecipe& Standard()
{
    // Built on the first call and kept, so tests may hold its address. Many checks rest on its
    // figures, such as the music volume of 0.4, and the stored seed file has to match the text
    // made from it.
    static const ProjectRecipe s_recipe = {
        "P",
        {"Amb", "Amb/Birds", "Voice"},
        {
            {"Amb/Birds", "Chirp", "length 500 sync 100 sync 300", &Plain},
            {"Amb", "Hum", "length 800 loop 3d", &Looping3DWithCutoff},
            {"Amb", "Click", "length 100", &Retrigger},
            {"Amb", "DuckA", "length 2000 loop", &DucksMusicTo03},
            {"Amb", "DuckB", "length 2000 loop", &DucksMusicTo05},
            {"Voice", "Line", "length 2000 programmer category Voice", &Voice},
            {"Amb", "Song", "length 3000 category music", &Plain},
        },
        {"Cave"},
        "category Master 1.0\ncategory music 0.4\ncategory Voice 1.0\ncategory FX 1.0\n"};
    return s_recipe;
}

void Scope::StartAudio(const AudioSettings& settings, const std::vector<const ProjectRecipe*>& projects)
{
    // Each start begins at the same time, whatever an earlier test added to the clock.
    s_nowMs = 1000;
    SoundKit::SetClock(&Clock, nullptr);
    Audio::SetReportSource(&ReportFromMap, &NoRelease);
    Audio::SetVoiceListSource(&VoiceListsFromMap, &ReleaseVoiceLists);
    int reverbs = 0;
    for (const ProjectRecipe* recipe : projects)
    {
        const std::string name = recipe->name;
        // The project name is both folder and file name: "P" gives the file key "P/P.fev" and the
        // report key "Audio/Soundbanks/P/P_Win". Projects started together need different names.
        s_files[name + "/" + name + ".fev"] = ProjectText(*recipe);
        auto* report = new AudioProgrammerReport();
        BuildReport(*recipe, *report, reverbs);
        reverbs += int(recipe->reverbs.size());
        s_reports["Audio/Soundbanks/" + name + "/" + name + "_Win"] = report;
    }
    Audio::SetSettings(settings);
    // With sound disabled only Init is left out. The projects are still requested below, so a test
    // can see that this does not reach the kit either.
    if (settings.enabled)
        Audio::Init();
    SoundKit::SetReadFileHook(&ReadFromMap, nullptr);
    for (const ProjectRecipe* recipe : projects)
        Audio::LoadProject(recipe->name);
}

void Scope::Run(float dt, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // Rounded to the nearest millisecond: a frame of 1/30 s adds 33. The clock moves first, so
        // the update already sees the new time.
        s_nowMs += std::uint64_t(dt * 1000.0f + 0.5f);
        Audio::Update(dt);
    }
}

void Scope::TearDown()
{
    // Shutdown goes first, while the reports, hooks and clock it may still use are in place. A
    // test may call TearDown itself; the second call then finds empty maps.
    Audio::Shutdown();
    Audio::SetReportSource(nullptr, nullptr);
    Audio::SetVoiceListSource(nullptr, nullptr);
    Audio::SetVoiceData(Array<Audio::VoiceLineEntry>(), Array<String>(), Array<u16>());
    s_voiceLists.clear();
    SoundKit::SetReadFileHook(nullptr, nullptr);
    SoundKit::SetClock(nullptr, nullptr);
    // The switches and the call log belong to the kit, not to the test, and would carry over into
    // the next one.
    SoundKit::ResetSwitches();
    SoundKit::ClearCallLog();
    for (auto& entry : s_reports)
        delete entry.second;
    s_reports.clear();
    s_files.clear();
}

std::vector<std::string> Scope::CallsContaining(const char* text)
{
    std::vector<std::string> out;
    // A plain substring match that keeps the order of the log, so the text may name a call alone
    // or a call with its arguments.
    for (const std::string& line : SoundKit::GetCallLog())
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

Lua::EntityHooks NamedEntityHooks(RTTIObject* (*find)(const Name& name))
{
    Lua::EntityHooks hooks;
    hooks.entityType = Entity::StaticType();
    hooks.componentType = Component::StaticType();
    hooks.findEntityByName = find;
    hooks.getComponent = [](RTTIObject* entity, const RTTIType* type) -> RTTIObject*
    { return static_cast<Entity*>(entity)->GetComponent(type); };
    hooks.objectOfEntity = [](Entity* entity) -> RTTIObject* { return entity; };
    hooks.entityOfObject = [](RTTIObject* object) { return DynamicCast<Entity>(object); };
    return hooks;
}

SoundScripts::SoundScripts()
{
    // Registration has to come before the tables are fetched and put into the Lua state.
    RegisterSoundScriptFunctions();
    lua = luaL_newstate();
    GetScriptTable(ScriptLibrary::Sound).Register(lua, "sound");
    GetScriptTable(ScriptLibrary::Music).Register(lua, "music");
    lua_settop(lua, 0);
}

SoundScripts::~SoundScripts() { lua_close(lua); }

std::string SoundScripts::Run(const char* chunk)
{
    // Clears the results of the previous run, so that the count below is this chunk's alone.
    lua_settop(lua, 0);
    // Loading and calling both leave their message on top of the stack when they fail, so one
    // branch serves both.
    if (luaL_loadstring(lua, (std::string("return ") + chunk).c_str()) != 0 || lua_pcall(lua, 0, LUA_MULTRET, 0) != 0)
        return std::string("error: ") + lua_tostring(lua, -1);
    const int count = lua_gettop(lua);
    // Lua counts numbers as strings here, so they come out as text. "true, 2" gives "2:true", a
    // nil result "1:nil", and a chunk without results "0:".
    const std::string first = count == 0              ? ""
                              : lua_isboolean(lua, 1) ? (lua_toboolean(lua, 1) ? "true" : "false")
                              : lua_isstring(lua, 1)  ? lua_tostring(lua, 1)
                                                      : lua_typename(lua, lua_type(lua, 1));
    return std::to_string(count) + ":" + first;
}
} // namespace AudioFixture
