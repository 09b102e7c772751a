/*
 * Checks how the translator turns a movie's text keys into the markup that is shown. A key is
 * either a line reference starting with "*" or plain text with tags between slashes, and a tag may
 * be a markup word, a name the game's parser knows or an input binding. Most tests call the
 * translator directly through Translate; the last one goes through a loaded movie. Parser, mask
 * and icon suffix are set on the shared FlashManager, so they affect later translations too.
 */
#include "ui/flash/FlashTranslator.h"

#include "input/Gamepad.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/config/InputBindings.h"
#include "platform/flash/GFxPlayer.h"
#include "platform/input/DirectInput.h"
#include "tests/ui/FlashCommandTest.h"
#include "ui/flash/SpecialTextParser.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include <gtest/gtest.h>

namespace
{
// A pad that never reports anything.
class QuietPad final : public Gamepad
{
public:
    QuietPad() : Gamepad(kDEVICE_SDLGamepad) {}
    void Poll() override {}
    void QueryName() override {}
    bool ApplyRumble() override { return false; }
};

// The game's parser: "XP" is the player's experience.
class ExperienceParser final : public SpecialTextParser
{
public:
    // Answering false leaves the tag to the translator's own handling.
    bool Parse(const char* tag, String& replacement) override
    {
        if (std::string(tag) != "XP")
            return false;
        replacement.Assign("120");
        return true;
    }
};

class FlashTranslatorTest : public FlashCommandTest
{
protected:
    static std::string Translate(const char16_t* key)
    {
        FlashTranslator translator;
        GFxTranslator::TranslateInfo info;
        info.key = key;
        translator.Translate(&info);
        EXPECT_TRUE(info.translated) << "every text counts as translated";
        return Narrow(info.result);
    }
};

TEST_F(FlashTranslatorTest, KeysAndMarkup)
{
    ExperienceParser parser;
    FlashManager::Get()->SetSpecialTextParser(&parser);
    struct Case
    {
        const char16_t* key;
        const char* shown;
    };
    // A malformed reference shows nothing, while a well-formed one missing from the table shows a
    // visible message. Ampersands become "&amp;" because the result is markup, the same form that
    // carries the img tags for inputs.
    const Case cases[] = {
        {u"*LINE0000001", "Hello\nthere"},     // a line reference, its text through the markup
        {u"*line0000001", "Hello\nthere"},     // names compare upper-cased
        {u"*LINE0000002", ""},                 // a line without text
        {u"*LINE0888888", "Unknown Linecode"}, // not in the table (a name no other test uses)
        {u"*LINEA000001", ""},                 // a letter where the digit goes
        {u"*LINE000000", ""},                  // too short
        {u"*LINE0000000001", ""},              // too long
        {u"plain text", "plain text"},
        {u"a/b", "a/b"},  // an unclosed tag keeps its slash and text
        {u"a//b", "a/b"}, // two slashes give one
        {u"x & y", "x &amp; y"},
        {u"/return/", "\n"},
        {u"/XP/ points", "120 points"},    // the game's parser sees the tag first
        {u"/Unbound/gone", "gone"},        // a name bound to nothing writes nothing
        {u"a/bleep/bad/bleep/c", "abadc"}, // without the mask the bleep tags just vanish
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(Translate(c.key), c.shown);
    }
    FlashTranslator translator;
    GFxTranslator::TranslateInfo info;
    // The ampersand inside "/x&y/" vanishes with its unbound tag, while the one in the plain text
    // is escaped. The result is compared as wide text because it holds characters beyond ASCII.
    info.key = u"caf\u00e9 /x&y/\u00e9 & /return/";
    translator.Translate(&info);
    EXPECT_TRUE(info.result == GWString(u"caf\u00e9 \u00e9 &amp; \n")) << "characters beyond ASCII survive";
    // The parser is a local of this test, so the manager must let go of it before it is destroyed.
    FlashManager::Get()->SetSpecialTextParser(nullptr);
}

TEST_F(FlashTranslatorTest, TheProfanityMaskReplacesTextCharacterByCharacter)
{
    FlashManager::Get()->SetProfanityMask(true);
    // The mask text is nine characters long, "#$!#*@^!*", and starts afresh for each translated
    // text. The twelve characters of the next case therefore use it once and then its first three
    // again. In the third case the ampersand uses up no mask character: the space after it gets
    // "!", the third one. That case also never closes its tag, so the mask runs to the end of the
    // text.
    EXPECT_EQ(Translate(u"a/bleep/bad/bleep/c"), "a#$!c");
    EXPECT_EQ(Translate(u"/bleep/0123456789AB/bleep/ ok"), "#$!#*@^!*#$! ok") << "the mask text repeats";
    EXPECT_EQ(Translate(u"/bleep/x & y"), "#$&amp;!#") << "an ampersand is never masked";
    FlashManager::Get()->SetProfanityMask(false);
    EXPECT_EQ(Translate(u"a/bleep/bad/bleep/c"), "abadc");
}

TEST_F(FlashTranslatorTest, BoundInputsShowTheirPictures)
{
    Platform::DirectInputStandIn::Reset(1, 1);
    RegisterInputEnums();
    InputDeviceList::Get().Init(nullptr, true);       // a keyboard (slot 0) and a mouse (slot 1)
    InputDeviceList::Get().AddDevice(new QuietPad()); // slot 2
    Input::Get().Update(0.0f);
    FlashManager::Get()->SetGamepadIconSuffix("XB");
    // The pictures come out in the order of the codes bound here, the key first and then the pad
    // button.
    const s32 accept[] = {kINPUT_KeyReturn, kINPUT_GamepadButton1};
    (void)InputBindings::Get().Set("kBI_Accept", accept, 2);
    const s32 click[] = {kINPUT_MouseButton0, 400};
    (void)InputBindings::Get().Set("TestClick", click, 2);

    // The expected source is built from the name the keyboard device reports for the key, so the
    // test does not depend on that name.
    const std::string keyboard = "<img src='kINPUT_Key" +
                                 std::string(InputDeviceList::Get().GetFirstKeyboard()->GetKeyName(kINPUT_KeyReturn)) +
                                 "' align='baseline' vspace='-8' width='28' height='28'>";
    // With the pad active, its button's picture name ends in the icon suffix set above.
    Input::Get().SetActiveDevice(2);
    EXPECT_EQ(Translate(u"Press /kBI_Accept/"),
              "Press " + keyboard +
                  "<img src='kINPUT_GamepadButton1_XB' align='baseline' vspace='-8' width='28' height='28'>");
    Input::Get().SetActiveDevice(0);
    EXPECT_EQ(Translate(u"/kBI_Accept/"), keyboard + "<img src='' align='baseline' vspace='-8' width='28' height='28'>")
        << "the pad's picture tag stays, without a source";
    // The code 400 writes no tag at all, unlike the pad button above, which keeps a tag with an
    // empty source.
    EXPECT_EQ(Translate(u"/TestClick/"),
              "<img src='kINPUT_MouseButton0' align='baseline' vspace='-8' width='28' height='28'>")
        << "a code outside the three ranges has no picture";

    // Input goes first because its active device is a slot in the device list. With the devices
    // gone, the two bound inputs give a single tag.
    Input::Get().Shutdown();
    InputDeviceList::Get().Shutdown();
    EXPECT_EQ(Translate(u"/kBI_Accept/"), "<img src='' align='baseline' vspace='-8' width='28' height='28'>")
        << "without a keyboard device the key has no picture";
}

TEST_F(FlashTranslatorTest, MovieTextsPassThroughTheTranslator)
{
    AddMovie("Titles", "stage 640 480\nframes 2\ntext Title *LINE0000001\ntext Note a & b\n");
    DUIMovieInstance* movie = FlashManager::OpenMovie(RsRef<DUIMovie>(MovieHandle("Titles")), false, 20);
    ASSERT_NE(movie, nullptr);
    movies.push_back(movie);
    // The movie is advanced and rendered before its texts are read. They come in the order of the
    // movie's text entries.
    FlashManager::Get()->UpdateMovies(0, FlashManager::kStepTime, true);
    FlashRenderSnapshotImpl* snapshot = FlashManager::Get()->RenderMovies(1, &movie);
    const auto& shown = movie->view->view->GetTranslatedTexts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(Narrow(shown[0]), "Hello\nthere");
    EXPECT_EQ(Narrow(shown[1]), "a &amp; b");
    ASSERT_NE(snapshot, nullptr);
    snapshot->Release();
}
} // namespace
