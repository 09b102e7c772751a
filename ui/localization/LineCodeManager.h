#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/LineCode.h"
#include "core/String.h"
#include "reflection/RsRef.h"
#include "ui/localization/LineCodeData.h"

class Story;

// The process-wide line table of the current language, indexed directly by line code, with
// the stories whose string tables fill it, the merged character map and the text and voice
// languages. Runs on the main thread; it takes no lock of its own. Texts it returns stay valid
// until the next change of language or story.
class LineCodeManager final
{
public:
    static constexpr s32 kNoLanguage = 6;
    static constexpr u32 kLanguageCount = 6;

    // Builds the manager empty and installs it as LineCode's text source; false (after the
    // out-of-memory callback) when it cannot be made.
    static bool Create();
    static void Destroy();
    static LineCodeManager* Get() { return s_instance; }

    // The text of a line: "<unknown linecode>" outside the table (also for -1 and before any
    // language), "" for a line without text.
    static const char* GetText(LineCode code);
    // Null on the same range rule.
    const LineCodeData* GetLine(LineCode code) const;
    LineCode FindCharacterName(const char* character) const;

    void SetBaseStory(RsRef<Story> story);
    void AddStory(RsRef<Story> story);
    void ResetToBaseStory(bool force);
    // False when the language is not available (nothing changes).
    bool SetTextLanguage(s32 language);
    bool SetVoiceLanguage(s32 language);
    void SelectLanguage(s32 language);
    void SetStoryVoiceLanguage(RsRef<Story> story, s32 language);
    void LoadStoryText(RsRef<Story> story, s32 language);

    void UseLongestTexts();
    void ReplaceAllTexts(const char* replacement);
    void WrapAllTexts();

    void SetShowLineCodes(bool show) { m_showLineCodes = show; }
    s32 GetTextLanguage() const { return m_textLanguage; }
    s32 GetVoiceLanguage() const { return m_voiceLanguage; }
    bool IsAvailable(s32 language) const;
    u32 GetAvailableCount() const { return m_availableCount; }
    s32 GetAvailable(u32 i) const { return m_available[i]; }
    u32 GetLineCount() const { return m_lines.Count(); }
    const HashTable<String, LineCode>& GetCharacterMap() const { return m_characters; }
    // The audio projects of the voice language over every story, in story order; false (and
    // nothing added) while no voice language is chosen.
    bool GetVoiceProjects(Array<String>& projects) const;

    // The audio layer flushes its cached voice lines through this when the voice language
    // changes; null while no audio layer registered one.
    static void SetVoiceFlush(void (*flush)());

private:
    LineCodeManager();
    ~LineCodeManager();

    void GrowLinesToNameCount();
    void FlushVoice();
    // A table that does not load is skipped, and logged when logMissing says so.
    template <class Visit>
    void ForEachTableLine(const Story& story, s32 language, Visit visit, bool logMissing = false);

    static LineCodeManager* s_instance;

    s32 m_textLanguage = kNoLanguage;
    s32 m_voiceLanguage = kNoLanguage;
    Array<RsRef<Story>> m_stories;
    Array<LineCodeData> m_lines;
    HashTable<String, LineCode> m_characters;
    s32 m_available[kLanguageCount] = {};
    u32 m_availableCount = 0;
    bool m_showLineCodes = false;
};

// What the start-up reads of the configuration to choose the language.
struct LanguageStartup
{
    s32 configuredLanguage = LineCodeManager::kNoLanguage; // already mapped (jaJP counts as enUS)
    bool showLineCodes = false;
    bool showLongestLanguage = false;
    const char* replaceLanguageWith = "";
    bool shrinkWrapLineCodes = false;
    // Mounts the localised pack of the chosen language before it is selected, so that the
    // story's string tables resolve in that pack; null leaves the mounted packs alone.
    void (*mountLanguagePack)(u32 language) = nullptr;
};

// Sets the base story "StringTable/Hallowrun", chooses the configured language when the story
// offers it (else enUS), mounts its pack, selects it and applies the debug text modes. Answers
// the language.
s32 ChooseStartupLanguage(LineCodeManager& manager, const LanguageStartup& startup);
