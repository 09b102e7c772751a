#pragma once

#include "ui/UiResources.h"
#include "ui/localization/LineCodeManager.h"
#include "ui/localization/LocalizationResources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The user interface's resources in memory: each named resource is text, read into an object on
// its first acquisition and deleted at its last release, as the resource system would unload
// it; "Blob" entries open as files over their text; "Texture" entries acquire what the texture
// source makes of their name. Installs itself as the resource source of the user interface and
// of the handles; a fresh line-table manager per test.
class UiFixture : public ::testing::Test
{
public:
    struct Entry
    {
        std::string type;
        std::string text;
        RTTIObject* instance = nullptr;
        int acquisitions = 0;
        int loads = 0;
        int held = 0; // references without an acquisition
        u32 heldPriority = 0;
        void* texture = nullptr;
    };

    void SetUp() override;
    void TearDown() override;

    void Add(const std::string& type, const std::string& name, const std::string& text);
    RsHandle Handle(const std::string& name) const;
    const Entry& Find(const std::string& name) const;
    int LiveInstances() const;

    // Text forms the tests build from tables.
    struct Line
    {
        std::string name;
        std::string text;
        std::string character;
    };
    static std::string StringTableText(const std::vector<Line>& lines);
    // Per language name ("kLANG_enUS"), its string table names and audio projects.
    struct LanguageTables
    {
        std::string language;
        std::vector<std::string> tables;
        std::vector<std::string> audioProjects;
    };
    static std::string StoryText(const std::vector<LanguageTables>& languages, const std::string& characterMap = "");
    static std::string CharacterNamesText(const std::vector<std::pair<std::string, std::string>>& pairs);

    LineCodeManager& Manager() { return *LineCodeManager::Get(); }

    // A screen "UI/Flash/<name>/<name>" over the movie text, and its handle.
    void AddMovie(const std::string& name, const std::string& movie);
    RsHandle MovieHandle(const std::string& name) const { return Handle("UI/Flash/" + name + "/" + name); }

    static inline std::map<std::string, Entry> s_entries;
    static inline std::vector<std::string> s_rows; // row i holds s_rows[i]
    // Makes the engine texture of a "Texture" entry (null: the texture does not load).
    static inline void* (*s_textureSource)(const std::string& name) = nullptr;
};
