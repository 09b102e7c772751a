#include "platform/sound/SoundKitFormats.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
constexpr long kMaxLengthMs = 24L * 3600 * 1000;
constexpr long kMaxLimit = 1024;

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    while (in >> token)
    {
        if (token[0] == '#')
            break;
        tokens.push_back(token);
    }
    return tokens;
}

bool ToLong(const std::string& text, long low, long high, long& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ToFloat(const std::string& text, float& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !(value == value) || value > 1e9f || value < -1e9f)
        return false;
    out = value;
    return true;
}

bool Fail(std::string& error, int lineNumber, const char* what)
{
    error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
}

SoundKit::GroupDef* FindGroup(SoundKit::Project& project, const std::string& path)
{
    for (auto& group : project.groups)
        if (group->path == path)
            return group.get();
    return nullptr;
}

bool ReadEvent(const std::vector<std::string>& t, SoundKit::Project& project, int lineNumber, std::string& error)
{
    auto event = std::make_unique<SoundKit::EventDef>();
    if (t.size() < 2)
        return Fail(error, lineNumber, "event without a name");
    event->name = t[1];
    const size_t slash = event->name.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return Fail(error, lineNumber, "event outside a group");
    event->group = FindGroup(project, event->name.substr(0, slash));
    if (!event->group)
        return Fail(error, lineNumber, "event names an unknown group");
    bool hasLength = false;
    for (size_t i = 2; i < t.size(); ++i)
    {
        long value = 0;
        const std::string& key = t[i];
        const bool hasValue = i + 1 < t.size();
        if (key == "loop")
            event->loop = true;
        else if (key == "3d")
            event->is3D = true;
        else if (key == "headrelative")
            event->headRelative = true;
        else if (key == "programmer")
            event->programmer = true;
        else if (key == "length" && hasValue && ToLong(t[++i], 1, kMaxLengthMs, value))
        {
            event->lengthMs = int(value);
            hasLength = true;
        }
        else if (key == "limit" && hasValue && ToLong(t[++i], 1, kMaxLimit, value))
            event->limit = int(value);
        else if (key == "sync" && hasValue && ToLong(t[++i], 0, kMaxLengthMs, value))
            event->syncPoints.push_back(int(value));
        else if (key == "category" && hasValue)
            event->category = t[++i];
        else if (key == "param" && hasValue)
            event->params.push_back(t[++i]);
        else
            return Fail(error, lineNumber, "bad event field");
    }
    if (!hasLength)
        return Fail(error, lineNumber, "event without a length");
    std::sort(event->syncPoints.begin(), event->syncPoints.end());
    if (!event->syncPoints.empty() && event->syncPoints.back() > event->lengthMs)
        return Fail(error, lineNumber, "sync point beyond the event's length");
    event->id = int(project.events.size());
    event->group->events.push_back(event.get());
    project.events.push_back(std::move(event));
    return true;
}
} // namespace

namespace SoundKit
{
bool ReadProject(const std::string& text, Project& project, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    bool named = false;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::vector<std::string> t = Split(line);
        if (t.empty() || t[0][0] == '#')
            continue; // blank lines and comments
        const std::string& kind = t[0];
        if (kind == "project")
        {
            if (named || t.size() < 2)
                return Fail(error, lineNumber, "bad project line");
            project.name = t[1];
            if (t.size() == 4 && t[2] == "keyhash" && t[3].size() == 16)
                project.keyHash = t[3];
            else if (t.size() != 2)
                return Fail(error, lineNumber, "bad project line");
            named = true;
        }
        else if (!named)
            return Fail(error, lineNumber, "records before the project line");
        else if (kind == "category")
        {
            CategoryLine category;
            if (t.size() != 3 || !ToFloat(t[2], category.volume) || category.volume < 0.0f)
                return Fail(error, lineNumber, "bad category line");
            category.path = t[1];
            project.categories.push_back(category);
        }
        else if (kind == "group")
        {
            auto group = std::make_unique<GroupDef>();
            long loadMs = 0;
            if (t.size() == 4 && t[2] == "loadms" && ToLong(t[3], 0, 60000, loadMs))
                group->loadMs = int(loadMs);
            else if (t.size() != 2)
                return Fail(error, lineNumber, "bad group line");
            group->path = t[1];
            if (FindGroup(project, group->path))
                return Fail(error, lineNumber, "group declared twice");
            const size_t slash = group->path.rfind('/');
            if (slash != std::string::npos)
            {
                group->parent = FindGroup(project, group->path.substr(0, slash));
                if (!group->parent)
                    return Fail(error, lineNumber, "group names an unknown parent");
                group->parent->children.push_back(group.get());
            }
            else
                project.topGroups.push_back(group.get());
            project.groups.push_back(std::move(group));
        }
        else if (kind == "event")
        {
            if (!ReadEvent(t, project, lineNumber, error))
                return false;
        }
        else if (kind == "reverb")
        {
            ReverbDef reverb;
            if (t.size() != 14)
                return Fail(error, lineNumber, "a reverb line holds a name and twelve numbers");
            reverb.name = t[1];
            for (int i = 0; i < 12; ++i)
                if (!ToFloat(t[size_t(2 + i)], reverb.values[i]))
                    return Fail(error, lineNumber, "bad reverb number");
            project.reverbs.push_back(reverb);
        }
        else
            return Fail(error, lineNumber, "unknown record");
    }
    if (!named)
        return Fail(error, lineNumber, "no project line");
    return true;
}

bool ReadVoiceBank(const std::string& text, VoiceBank& bank, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    bool named = false;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::vector<std::string> t = Split(line);
        if (t.empty())
            continue;
        long index = 0, length = 0;
        if (t[0] == "voicebank" && t.size() == 2 && !named)
        {
            bank.name = t[1];
            named = true;
        }
        else if (!named)
            return Fail(error, lineNumber, "records before the voicebank line");
        else if (t[0] == "wave" && t.size() == 3 && ToLong(t[1], 0, 65535, index) &&
                 ToLong(t[2], 1, kMaxLengthMs, length))
        {
            if (size_t(index) != bank.lengthsMs.size())
                return Fail(error, lineNumber, "wave index out of order");
            bank.lengthsMs.push_back(unsigned(length));
        }
        else
            return Fail(error, lineNumber, "bad voice bank record");
    }
    if (!named)
        return Fail(error, lineNumber, "no voicebank line");
    return true;
}

std::string HashKey(const char* key)
{
    // FNV-1a over a fixed salt and the key.
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const char* text) {
        for (; *text; ++text)
        {
            hash ^= std::uint8_t(*text);
            hash *= 1099511628211ull;
        }
    };
    mix("quill-soundbank-salt:");
    mix(key ? key : "");
    char out[17];
    std::snprintf(out, sizeof(out), "%016llx", static_cast<unsigned long long>(hash));
    return out;
}
} // namespace SoundKit
