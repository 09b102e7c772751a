/*
 * Builds the voice test scene and carries out the longer methods of its recording game. SetUp
 * brings up the UI layer, the game, the handle table, the world and then the audio. AddLines
 * installs a string table with voice data to match, MakeSpeaker and AddVoice add entities and
 * their voices, and Run moves audio and voices on together, frame by frame. TearDown frees what
 * the game recorded before it takes the entities, the world and the audio down.
 */
#include "tests/audio/VoiceFixture.h"

#include "core/EntityHandleTable.h"
#include "core/MathUtil.h"
#include "platform/sound/SoundKit.h"
#include "reflection/WorldType.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"
#include "audio/AudioState.h"

namespace VoiceFixture
{
namespace
{
// Each sound has a length in the kit's text, in milliseconds, and a Duration in seconds. They
// usually agree, as with Hello at 2000 and 2.0, but Epic has 1000 against 120, so a test can use a
// cue whose stated duration far exceeds its event.
const AudioFixture::ProjectRecipe& VoiceProject()
{
    static const AudioFixture::ProjectRecipe s_recipe = {
        "V",
        {"Voice", "UI", "UI/Characters", "UI/Characters/Exploration"},
        {
            {"Voice", "Hello", "length 2000 category Voice", [](SoundProperties& p) { p.Duration = 2.0f; }},
            {"Voice", "Shout", "length 1000 category Voice", [](SoundProperties& p) { p.Duration = 1.0f; }},
            {"Voice", "Epic", "length 1000 category Voice", [](SoundProperties& p) { p.Duration = 120.0f; }},
            {"Voice", "Near", "length 1000 3d category Voice",
             [](SoundProperties& p)
             {
                 p.Duration = 1.0f;
                 p.Is3D = true;
                 p.CutoffRadius = 20.0f;
             }},
            {"UI", "Bubble", "length 100", [](SoundProperties& p) { p.Duration = 0.1f; }},
            {"UI", "ChatBubble", "length 100", [](SoundProperties& p) { p.Duration = 0.1f; }},
            {"UI", "Characters/Exploration/Bucket_Impact", "length 300", [](SoundProperties& p) { p.Duration = 0.3f; }},
        },
        {},
        "category Master 1.0\ncategory Voice 1.0\n"};
    return s_recipe;
}

// The text goes in as it is, with no escaping of quote marks or backslashes.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}
} // namespace

void Game::SetTalkBubble(const char* text, const char* speaker, Entity* entity, bool button, s32 placement,
                         const Name& anchor, const s32* pair, const vec2& offset)
{
    (void)anchor, (void)pair;
    // A null text clears the bubble: no entity holds one afterwards, but the call is still
    // recorded, as <clear>, so tests can see when it came.
    bubbleEntity = text != nullptr ? entity : nullptr;
    bubbles.push_back(Bubble{text ? text : "<clear>", speaker ? speaker : "", entity, button, placement, offset});
}

RsRef<AnimResource> Game::GetTalkAnimation(Entity*, TalkAnimation animation)
{
    // A kind that the test gave no row yields an empty reference.
    auto it = talkAnimations.find(animation);
    return it == talkAnimations.end() ? RsRef<AnimResource>() : RsRef<AnimResource>(RsHandle::FromRow(it->second));
}

bool Game::RunControllerAction(Entity*, Action* action)
{
    // The action is stored and not run. The game keeps the pointer, and TearDown deletes it.
    controllerActions.push_back(action);
    return true;
}

bool Game::IsControllerDoneWith(Entity* interactor, Entity* character)
{
    return interactor != nullptr && !controllerBusy && controllerTarget == character;
}

Entity* Game::FindEntityOfPrototype(const Name& prototype)
{
    // Speakers are searched in the order they were made, so of two with the same prototype the
    // earlier one is found.
    for (Entity* entity : speakers)
        if (entity->GetPrototypeName() == prototype)
            return entity;
    return nullptr;
}

void VoiceScope::SetUp()
{
    UiFixture::SetUp();
    VoiceGame::Set(&game);
    EntityHandleTable::Create();
    world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
    world->Initialize();
    // The file must carry the name that AddLines later appends to the media path, and it is in
    // place before the audio starts.
    AudioFixture::Scope::s_files["Voice.bank"] = AudioFixture::VoiceBankText("Voice", {2000});
    AudioSettings settings;
    settings.soundMemoryMB = 1;
    m_audio.StartAudio(settings, {&VoiceProject()});
}

void VoiceScope::TearDown()
{
    for (Action* action : game.controllerActions)
        delete action;
    game.controllerActions.clear();
    for (Entity* entity : entities)
        entity->Destroy();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
    m_audio.TearDown();
    VoiceGame::Set(nullptr);
    // This is a static setting, so a test that turned it off would otherwise change the tests
    // after it.
    CoVoice::SetAmbientBubbles(true);
    UiFixture::TearDown();
}

void VoiceScope::AddLines(const std::vector<LineRecord>& lines)
{
    std::string table = "StringTable\n{\n    LineCodeData =\n    {\n";
    for (const LineRecord& line : lines)
        table += "        " + Quoted(line.name) + " = LineCodeData { Text = " + Quoted(line.text) +
                 "; Character = " + Quoted(line.character) + "; SoundCue = " + Quoted(line.cue) + "; };\n";
    table += "    };\n}\n";
    // The order counts: the story refers to the string table just added, and the language is
    // selected once that story is the base. Only then are the line names looked up through L
    // below.
    Add("StringTable", "Strings/Voice_enUS", table);
    Add("Story", "StringTable/Hallowrun", StoryText({{"kLANG_enUS", {"Strings/Voice_enUS"}, {}}}));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    Manager().SelectLanguage(Languages::kLANG_enUS);
    // Every line code speaks the one wave of the voice bank, for as long as its cue lasts.
    Array<::Audio::VoiceLineEntry> entries;
    // The entries are indexed by line code, so there is one for each code and not one for each
    // record. All start at 2 seconds.
    for (u32 i = 0; i < LineCode::GetCount(); ++i)
        entries.Add(::Audio::VoiceLineEntry{0, 0, 0, FloatToHalf(2.0f)});
    // A line whose cue is found takes that cue's Duration, so a line with Shout gets 1 second. A
    // line with an unknown cue keeps the 2 seconds.
    for (const LineRecord& line : lines)
        if (const SoundProperties* cue = ::Audio::FindCueEntry(SoundCue(Name::Intern(line.cue.c_str()))))
            entries[u32(L(line.name.c_str()).GetCode())].lengthHalf = FloatToHalf(cue->Duration);
    Array<String> banks;
    banks.Add(String(::Audio::State().mediaPath.CStr()));
    banks[0].Append("Voice.bank");
    ::Audio::SetVoiceData(entries, banks, Array<u16>());
}

Entity* VoiceScope::MakeSpeaker(const char* prototype)
{
    Entity* entity = Entity::Create(Name::Intern(prototype), world, nullptr);
    // The entity goes into two lists: this one for TearDown to destroy, and the game's for lookup
    // by prototype.
    entities.push_back(entity);
    game.speakers.push_back(entity);
    return entity;
}

CoVoice* VoiceScope::AddVoice(Entity* entity, bool playAudio)
{
    CoVoice* voice = new CoVoice();
    voice->PlayAudioCue = playAudio;
    voice->TextBubbleSound = SoundCue(Name::Intern("Bubble"));
    entity->AddComponent(voice);
    // Kept for Run to tick; the fixture does not delete voices itself.
    voices.push_back(voice);
    return voice;
}

void VoiceScope::Run(float dt, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // The audio moves first, so each voice ticks against the sound state of the same frame.
        // Voices without an owner are skipped, and the state machine is fetched after the tick, so
        // one that appears during it is updated at once.
        m_audio.Run(dt, 1);
        for (CoVoice* voice : voices)
            if (voice->GetOwner() != nullptr)
            {
                voice->Tick(dt);
                if (StateMachine* machine = voice->GetOwnStateMachine())
                    machine->Update(dt);
            }
    }
}

std::vector<std::string> VoiceScope::Playing() const
{
    // Names are cut to the part after the last slash, so V/Voice/Hello becomes Hello. A name
    // without a slash stays whole, as npos + 1 wraps to 0.
    std::vector<std::string> names;
    if (SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive())
        for (const SoundKit::LiveEvent& e : kit->GetLiveEvents())
            names.push_back(e.name.substr(e.name.rfind('/') + 1));
    return names;
}
} // namespace VoiceFixture
