#pragma once

#include "platform/sound/SoundKit.h"

#include <memory>
#include <string>
#include <vector>

// The sound kit stand-in's two data formats, both text, one record a line ('#' starts a
// comment):
//
// A project (the ".fev" file):
//   project <name> [keyhash <16 hex digits>]
//   category <path> <volume>                    path "Master/music": a child of "Master"
//   group <path> [loadms <n>]                   path "Ambient/Birds": a child of "Ambient"
//   event <group path>/<name> length <ms> [loop] [3d] [headrelative] [limit <n>]
//         [category <path>] [sync <ms>]... [param <name>]... [programmer]
//   reverb <name> <twelve numbers>              decay time, decay HF ratio, reflections delay,
//                                               reverb delay, reflections, reverb, diffusion,
//                                               density, room HF, room LF, HF and LF reference
// Events number from 0 in file order within their project (their project id); groups number
// from 0 among their siblings (the index path); reverb presets number across the projects in
// load order.
//
// A voice bank:
//   voicebank <name>
//   wave <index> <length ms>
// with the waves numbered 0, 1, ... in file order.
namespace SoundKit
{
struct CategoryDef
{
    std::string name;
    float volume = 1.0f;
    bool paused = false, muted = false;
    float pitch = 0.0f;
    CategoryDef* parent = nullptr;
    std::vector<std::unique_ptr<CategoryDef>> children;
    EventCategory object;
    ChannelGroup channelGroup;
};

struct GroupDef
{
    std::string path;
    GroupDef* parent = nullptr;
    std::vector<GroupDef*> children;
    std::vector<EventDef*> events;
    int loadMs = 0;
    bool loaded = false;
    int loadCount = 0;
    std::uint64_t loadStartMs = 0;
    EventGroup object;
};

struct EventDef
{
    std::string name; // full path: group path, '/', event name
    int id = 0;
    int systemId = 0;
    int lengthMs = 0;
    bool loop = false, is3D = false, headRelative = false, programmer = false;
    int limit = 8;
    std::string category = "Master";
    std::vector<int> syncPoints; // ascending
    std::vector<std::string> params;
    GroupDef* group = nullptr;
    Event info; // the info-only object
    std::vector<std::unique_ptr<Event>> pool;
    std::vector<Event*> idle; // instances of the pool free for the next fetch
};

struct ReverbDef
{
    std::string name;
    float values[12] = {};
};

struct CategoryLine
{
    std::string path;
    float volume = 1.0f;
};

struct Project
{
    std::string name;
    std::string keyHash; // empty: no key needed
    int index = 0;
    std::vector<CategoryLine> categories;
    std::vector<std::unique_ptr<GroupDef>> groups; // file order; top-level groups have no parent
    std::vector<GroupDef*> topGroups;
    std::vector<std::unique_ptr<EventDef>> events;
    std::vector<ReverbDef> reverbs;
    EventProject object;
};

struct VoiceBank
{
    std::string name;
    std::vector<unsigned> lengthsMs;
};

// False, with the reason in `error`, when the text is not a valid project.
bool ReadProject(const std::string& text, Project& project, std::string& error);
bool ReadVoiceBank(const std::string& text, VoiceBank& bank, std::string& error);

// The salted hash a project's "keyhash" holds: 16 lower-case hex digits.
std::string HashKey(const char* key);
} // namespace SoundKit
