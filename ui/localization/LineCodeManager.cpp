/*
 * Loads the string tables of a list of stories into one array indexed by line code, so finding a
 * text is a bounds check and an index. The base story decides which languages can be chosen;
 * choosing one replays the listed stories in the order they were added, and a later story
 * overwrites the lines and character names it shares with an earlier one. Resources are held only
 * while they are read, since the lines own their strings. The base story must be set before a
 * language is selected.
 */
#include "ui/localization/LineCodeManager.h"

#include "core/Enum.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "ui/localization/LocalizationResources.h"

#include <atomic>
#include <cstring>
#include <new>
#include <typeinfo>

namespace
{
constexpr const char* kUnknownLineText = "<unknown linecode>";
std::atomic<void (*)()> s_voiceFlush{nullptr};

bool IsLanguage(s32 language)
{
    // kNoLanguage is 6, one past the last index, so it is refused here like any other value out of
    // range.
    return language >= 0 && language < s32(LineCodeManager::kLanguageCount);
}

// The name the resource file lists for a handle, for log lines.
const char* ResourceName(RsHandle handle)
{
    const char* (*getName)(u32) = RsHandle::GetHooks().getName;
    const char* name = handle.IsValid() && getName != nullptr ? getName(handle.GetWord()) : nullptr;
    return name != nullptr ? name : "<unnamed>";
}

const char* LanguageName(s32 language)
{
    const char* name = Enum::GetName(typeid(Languages::Language), language);
    return name != nullptr ? name : "<unknown language>";
}

const char* LineCodeTextSource(s32 code)
{
    return LineCodeManager::GetText(LineCode(code));
}

// The story with one acquisition, released at the end of the scope.
class HeldStory
{
public:
    explicit HeldStory(RsRef<Story> handle) : m_handle(handle), m_story(UiResources::Acquire<Story>(handle)) {}
    ~HeldStory()
    {
        if (m_story != nullptr)
            UiResources::Release<Story>(m_handle);
    }
    // A copy would release the same acquisition a second time.
    HeldStory(const HeldStory&) = delete;
    HeldStory& operator=(const HeldStory&) = delete;
    const Story* operator->() const { return m_story; }
    explicit operator bool() const { return m_story != nullptr; }
    const Story& operator*() const { return *m_story; }

private:
    RsRef<Story> m_handle;
    Story* m_story;
};
} // namespace

LineCodeManager* LineCodeManager::s_instance = nullptr;

LineCodeManager::LineCodeManager()
    : m_stories(MemoryTag::Container), m_lines(MemoryTag::Container), m_characters(MemoryTag::Container)
{
}

LineCodeManager::~LineCodeManager() = default;

bool LineCodeManager::Create()
{
    if (s_instance != nullptr)
        return true;
    void* block = Memory::Alloc(sizeof(LineCodeManager), MemoryTag::TitleMisc);
    if (block == nullptr)
        return false;
    s_instance = new (block) LineCodeManager();
    LineCode::SetTextSource(&LineCodeTextSource);
    return true;
}

void LineCodeManager::Destroy()
{
    if (s_instance == nullptr)
        return;
    // Unhooked first, so that LineCode does not ask for texts while the manager is being torn
    // down.
    LineCode::SetTextSource(nullptr);
    s_instance->~LineCodeManager();
    Memory::Free(s_instance);
    s_instance = nullptr;
}

const char* LineCodeManager::GetText(LineCode code)
{
    const LineCodeData* line = s_instance != nullptr ? s_instance->GetLine(code) : nullptr;
    return line != nullptr ? line->GetTextOrEmpty() : kUnknownLineText;
}

const LineCodeData* LineCodeManager::GetLine(LineCode code) const
{
    const u32 index = u32(code.GetCode()); // -1 falls outside as a large unsigned value
    return index < m_lines.Count() ? &m_lines[index] : nullptr;
}

LineCode LineCodeManager::FindCharacterName(const char* character) const
{
    if (character == nullptr)
        return LineCode();
    const LineCode* found = m_characters.FindByText(character);
    return found != nullptr ? *found : LineCode();
}

bool LineCodeManager::IsAvailable(s32 language) const
{
    for (u32 i = 0; i < m_availableCount; ++i)
        if (m_available[i] == language)
            return true;
    return false;
}

void LineCodeManager::SetVoiceFlush(void (*flush)())
{
    s_voiceFlush.store(flush, std::memory_order_release);
}

void LineCodeManager::FlushVoice()
{
    // Loaded once, so the pointer that is tested is also the one called, even if another is
    // registered in between.
    if (void (*flush)() = s_voiceFlush.load(std::memory_order_acquire))
        flush();
}

// Only ever grows the table: codes named since the last call get records, and existing lines keep
// their contents.
void LineCodeManager::GrowLinesToNameCount()
{
    const u32 names = LineCode::GetCount();
    if (m_lines.Count() < names)
        m_lines.Resize(names);
}

template <class Visit>
void LineCodeManager::ForEachTableLine(const Story& story, s32 language, Visit visit, bool logMissing)
{
    for (const RsRef<StringTable>& handle : story.Languages[language].StringTables)
    {
        StringTable* table = UiResources::Acquire<StringTable>(handle);
        if (table == nullptr)
        {
            // Skipped: its lines keep the text they had.
            if (logMissing)
                Log::Get().Printf(kLogGui, kLogError,
                                  "String table %s of story %s (%s) %s: its lines are left as they were",
                                  ResourceName(handle), story.StoryName.Text(), LanguageName(language),
                                  handle.IsValid() ? "did not load" : "names no resource");
            continue;
        }
        // Sized after the acquisition, so that codes named by then have a record, and before the
        // loop, because growing could move the records being visited.
        GrowLinesToNameCount();
        for (const auto& entry : table->lines)
        {
            const u32 index = u32(entry.first.GetCode());
            if (index < m_lines.Count()) // an entry without a name never reaches the table
                visit(entry.first, entry.second, m_lines[index]);
        }
        UiResources::Release<StringTable>(handle);
    }
}

void LineCodeManager::SetBaseStory(RsRef<Story> story)
{
    m_stories.Resize(0);
    m_stories.Add(story);
    m_characters.Clear();
    // Cleared before the load, so a story that fails to load leaves no language available and
    // later selections change nothing.
    m_availableCount = 0;
    HeldStory held(story);
    if (!held)
    {
        if (story.IsValid())
            Log::Get().Printf(kLogGui, kLogError, "Story %s did not load: no language has text", ResourceName(story));
        return;
    }
    // Only string tables make a language available; audio projects alone do not. With tables for
    // languages 0 and 3 the list becomes 0, 3 and the count 2.
    for (s32 language = 0; language < s32(kLanguageCount); ++language)
        if (!held->Languages[language].StringTables.IsEmpty())
            m_available[m_availableCount++] = language;
}

void LineCodeManager::LoadStoryText(RsRef<Story> story, s32 language)
{
    if (!IsLanguage(language))
        return;
    HeldStory held(story);
    if (!held && story.IsValid())
        Log::Get().Printf(kLogGui, kLogError, "Story %s did not load: its lines get no text", ResourceName(story));
    if (!held || held->Languages[language].StringTables.IsEmpty())
        return;
    ForEachTableLine(
        *held, language, [](LineCode, const LineCodeData& source, LineCodeData& line) { line = source; }, true);
    // Reached only when the story has tables for the language, so a story without them leaves the
    // current text language as it was.
    m_textLanguage = language;

    if (CharacterNames* names = UiResources::Acquire<CharacterNames>(held->CharacterNameMap))
    {
        if (m_characters.Count() > 0)
        {
            m_characters.Reserve(m_characters.Count() + names->CharNames.Count());
            for (const auto& entry : names->CharNames)
                m_characters.Set(entry.key, entry.value); // the later story's line code wins
        }
        else
        {
            m_characters = names->CharNames;
        }
        UiResources::Release<CharacterNames>(held->CharacterNameMap);
    }

    // A second pass after the copy, so only the text and duration change while cue and volume stay
    // those of the table. logMissing is left false because the first pass has already logged the
    // tables that could not be had.
    if (m_showLineCodes)
        ForEachTableLine(*held, language,
                         [](LineCode code, const LineCodeData&, LineCodeData& line)
                         { line.SetText(LineCode::GetName(code)); });
}

void LineCodeManager::SetStoryVoiceLanguage(RsRef<Story> story, s32 language)
{
    if (!IsLanguage(language))
        return;
    HeldStory held(story);
    if (!held || held->Languages[language].AudioProjects.IsEmpty())
        return;
    // The first story to switch flushes; the stories after it find m_voiceLanguage already equal,
    // so one change of language flushes once. Coming from kNoLanguage does not flush.
    if (m_voiceLanguage != kNoLanguage && m_voiceLanguage != language)
        FlushVoice();
    m_voiceLanguage = language;
}

bool LineCodeManager::GetVoiceProjects(Array<String>& projects) const
{
    if (!IsLanguage(m_voiceLanguage))
        return false;
    for (u32 i = 0; i < m_stories.Count(); ++i)
    {
        HeldStory held(m_stories[i]);
        if (held)
            for (const String& project : held->Languages[m_voiceLanguage].AudioProjects)
                projects.Add(project);
    }
    return true;
}

bool LineCodeManager::SetVoiceLanguage(s32 language)
{
    if (!IsAvailable(language))
        return false;
    // Tested once, before the loop: the first story may already set m_voiceLanguage, and a test
    // inside would then skip the rest.
    if (language != m_voiceLanguage)
        for (u32 i = 0; i < m_stories.Count(); ++i)
            SetStoryVoiceLanguage(m_stories[i], language);
    return true;
}

bool LineCodeManager::SetTextLanguage(s32 language)
{
    if (!IsAvailable(language))
        return false;
    if (language != m_textLanguage)
        for (u32 i = 0; i < m_stories.Count(); ++i)
            LoadStoryText(m_stories[i], language);
    return true;
}

void LineCodeManager::SelectLanguage(s32 language)
{
    if (!IsAvailable(language))
        return;
    SetVoiceLanguage(language);
    SetTextLanguage(language);
}

void LineCodeManager::AddStory(RsRef<Story> story)
{
    for (const RsRef<Story>& known : m_stories)
        if (known == story)
            return;
    m_stories.Add(story);
    if (m_voiceLanguage != kNoLanguage)
        SetStoryVoiceLanguage(story, m_voiceLanguage);
    if (m_textLanguage != kNoLanguage)
        LoadStoryText(story, m_textLanguage);
}

void LineCodeManager::ResetToBaseStory(bool force)
{
    if (!force && m_stories.Count() <= 1)
        return;
    if (m_stories.Count() > 1)
        m_stories.Resize(1);
    const s32 language = m_textLanguage;
    // With both languages cleared, the setters below see a change and load even the same language
    // again. It also keeps SetStoryVoiceLanguage from flushing, which is why the flush is called
    // directly here.
    m_textLanguage = kNoLanguage;
    m_voiceLanguage = kNoLanguage;
    FlushVoice();
    m_lines.Free();
    if (IsAvailable(language))
    {
        SetVoiceLanguage(language);
        SetTextLanguage(language);
    }
}

// Starts from the lines already loaded and replaces one only when the candidate has strictly more
// bytes, so a tie keeps the text in place. The whole record is copied, cue and volume included,
// while m_textLanguage does not change.
void LineCodeManager::UseLongestTexts()
{
    for (s32 language = 0; language < s32(kLanguageCount); ++language)
        for (u32 i = 0; i < m_stories.Count(); ++i)
        {
            HeldStory held(m_stories[i]);
            if (!held)
                continue;
            ForEachTableLine(*held, language,
                             [](LineCode, const LineCodeData& source, LineCodeData& line)
                             {
                                 if (std::strlen(source.GetTextOrEmpty()) > std::strlen(line.GetTextOrEmpty()))
                                     line = source;
                             });
        }
}

void LineCodeManager::ReplaceAllTexts(const char* replacement)
{
    const size_t unit = replacement != nullptr ? std::strlen(replacement) : 0;
    // An empty replacement would append nothing, and the loop below would never end.
    if (unit == 0)
        return;
    String text(MemoryTag::Localization);
    for (LineCodeData& line : m_lines)
    {
        const size_t length = std::strlen(line.GetTextOrEmpty());
        if (length == 0)
            continue;
        text.Assign("");
        // Repeats the replacement and cuts the last piece, so the byte length is kept: "abc" over
        // a line of 7 bytes gives "abcabca".
        while (text.Length() < length)
            text.Append(replacement, s32(std::min(unit, length - text.Length())));
        line.SetText(text.CStr());
    }
}

void LineCodeManager::WrapAllTexts()
{
    // A line without text is wrapped too: it becomes "{}" and gets a duration of 0.2 seconds.
    for (LineCodeData& line : m_lines)
    {
        const String wrapped = String::FromFormat("{%s}", line.GetTextOrEmpty());
        line.SetText(wrapped.CStr());
    }
}

s32 ChooseStartupLanguage(LineCodeManager& manager, const LanguageStartup& startup)
{
    LocalizationResources::RegisterTypes();
    const char* const baseStory = "StringTable/Hallowrun";
    const u32 handle = UiResources::Lookup(baseStory, Story::ClassName());
    if (!RsHandle(handle).IsValid())
        Log::Get().Printf(kLogGui, kLogError, "Story %s not found: no language has text", baseStory);
    manager.SetBaseStory(RsRef<Story>(RsHandle(handle)));
    // The list of languages exists only once the base story is set. The default configured value,
    // kNoLanguage, is never in it and so falls back to enUS.
    const s32 language =
        manager.IsAvailable(startup.configuredLanguage) ? startup.configuredLanguage : s32(Languages::kLANG_enUS);
    // Set before the selection, because LoadStoryText reads the flag while it fills the lines.
    manager.SetShowLineCodes(startup.showLineCodes);
    if (startup.mountLanguagePack != nullptr)
        startup.mountLanguagePack(u32(language));
    manager.SelectLanguage(language);
    // These modes edit the loaded lines, so they must follow the selection, which would overwrite
    // their work. Their order counts as well: the replacement takes its lengths from the longest
    // texts, and the braces come last so that they are not replaced.
    if (startup.showLongestLanguage)
        manager.UseLongestTexts();
    if (startup.replaceLanguageWith != nullptr && startup.replaceLanguageWith[0] != 0)
        manager.ReplaceAllTexts(startup.replaceLanguageWith);
    if (startup.shrinkWrapLineCodes)
        manager.WrapAllTexts();
    return language;
}
