/*
 * Follows input bindings along their whole path: from text into a ControllerConfig, from there
 * into the application's remapping words and back, and through Input::Remap into the table that
 * maps names to input ids. The enums are registered before each test, since the texts refer to
 * buttons, sticks and keys by name. InputBindings is one shared object, so what an earlier Remap
 * published is still there for the next.
 */
#include "input/Input.h"
#include "app/ControlRemapping.h"
#include "input/config/ControllerConfig.h"
#include "input/config/InputAliases.h"
#include "input/config/InputBindings.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterInputEnums(); }

    // Starts from a fresh configuration, so whatever the text leaves out keeps its default. The
    // error check cannot be fatal in a function that returns a value; after a failure the partly
    // read configuration is still returned.
    static ControllerConfig Read(const char* text)
    {
        ControllerConfig config;
        TextInputDataStream in(text, 0);
        Attribute::ReadTyped(in, &config, ControllerConfig::GetAttributes());
        EXPECT_FALSE(in.HasErrors()) << text;
        return config;
    }
    // The list is copied, so a later Remap cannot change a result already taken. The value -99
    // marks a name that is not published at all, as opposed to one with an empty list.
    static std::vector<s32> Bound(const char* name)
    {
        const Array<s32>* ids = InputBindings::Get().Find(name);
        return ids ? std::vector<s32>(ids->begin(), ids->end()) : std::vector<s32>{-99};
    }
};

TEST_F(ConfigTest, ConfigurationsRoundTripInListAndKeyedForm)
{
    ControllerConfig config;
    config.Version = 3;
    config.ButtonInputs[kBI_Accept] = kINPUT_KeyReturn;
    // Index 51 is the last of the 52 buttons, so the round trip covers the end of the array as
    // well.
    config.ButtonInputs[51] = kINPUT_DPadLeft;
    config.AnalogInputs[0] = kINPUT_GamepadButton11;
    config.StickInputs[kSI_Move] = {kINPUT_KeyW, kINPUT_KeyS, kINPUT_KeyA, kINPUT_KeyD};
    config.StickInputs[kSI_Look] = {kINPUT_MouseMove, kINPUT_MouseMove, kINPUT_MouseMove, kINPUT_MouseMove};
    TextOutputDataStream out;
    Attribute::WriteTyped(out, ControllerConfig::ClassName(), &config, ControllerConfig::GetAttributes());
    const std::string text = out.Finish().CStr();
    EXPECT_TRUE(ControllerConfig::Equals(Read(text.c_str()), config)) << text;
    EXPECT_TRUE(ControllerConfig::Equals(ControllerConfig(), ControllerConfig()));
    EXPECT_FALSE(ControllerConfig::Equals(ControllerConfig(), config));

    // The keyed form names only the elements it sets. Other buttons and directions stay
    // kINPUT_None, and the version keeps its default of -1.
    const ControllerConfig keyed =
        Read("ControllerConfig{ButtonInputs={kBI_Cancel=kINPUT_KeyEscape;};"
             "StickInputs={kSI_Look=AxisInputs{Up=kINPUT_KeyUp;Down=kINPUT_KeyDown;};};}");
    EXPECT_EQ(keyed.ButtonInputs[kBI_Cancel], kINPUT_KeyEscape);
    EXPECT_EQ(keyed.ButtonInputs[kBI_Accept], kINPUT_None);
    EXPECT_EQ(keyed.StickInputs[kSI_Look].Up, 200);
    EXPECT_EQ(keyed.StickInputs[kSI_Look].Down, 208);
    EXPECT_EQ(keyed.StickInputs[kSI_Look].Left, kINPUT_None);
    EXPECT_EQ(keyed.Version, -1);

    // 53 values for 52 buttons: the surplus one lands in the last element.
    std::string list = "ControllerConfig{ButtonInputs=[";
    for (int i = 0; i < 52; ++i)
        list += "kINPUT_KeyA,";
    list += "kINPUT_KeyB];}";
    // Elements 0 to 51 take kINPUT_KeyA first; then the 53rd value overwrites element 51 instead
    // of being written past the end.
    const ControllerConfig surplus = Read(list.c_str());
    EXPECT_EQ(surplus.ButtonInputs[50], kINPUT_KeyA);
    EXPECT_EQ(surplus.ButtonInputs[51], 48);
}

// The application's remapping words hold the bindings in their places: the analog input in word
// 1, button b in word 2 + b, stick s's direction d in word 54 + 4s + d; word 0 is never touched.
TEST_F(ConfigTest, BindingsTravelAsTheApplicationsWordsAndBack)
{
    ControllerConfig config;
    config.AnalogInputs[0] = kINPUT_KeyQ;
    config.ButtonInputs[kBI_Interact] = kINPUT_KeyA;
    config.StickInputs[kSI_Look] = AxisInputs(kINPUT_KeyW, kINPUT_KeyS, kINPUT_KeyA, kINPUT_KeyD);
    BindingWords words;
    // A marker value that shows whether ToWords leaves word 0 alone.
    words.words[0] = 77;
    config.ToWords(words);
    EXPECT_EQ(words.words[0], 77);
    EXPECT_EQ(words.words[BindingWords::kAnalogWord], kINPUT_KeyQ);
    EXPECT_EQ(words.words[BindingWords::kButtonWord + kBI_Interact], kINPUT_KeyA);
    EXPECT_EQ(words.words[BindingWords::kStickWord + 4 * kSI_Look + kAXIS_DIR_Right], kINPUT_KeyD);

    // Passing kAXIS_DIR_Num as the direction sets all four directions at once. As a stick or
    // button index, the Num values are one past the end and must be refused.
    ASSERT_TRUE(words.SetStick(kSI_Move, kAXIS_DIR_Num, kINPUT_GamepadLeftStick));
    EXPECT_FALSE(words.SetStick(kSI_Num, kAXIS_DIR_Up, kINPUT_KeyW));
    EXPECT_FALSE(words.SetButton(kBI_Num, kINPUT_KeyW));
    // Begins as a copy because the words have no place for the version, which Equals would
    // otherwise have to find by luck.
    ControllerConfig back = config;
    back.FromWords(words);
    EXPECT_TRUE(back.StickInputs[kSI_Move].AllEqual(kINPUT_GamepadLeftStick));
    // The move stick was changed only in the words, so it is put back before the comparison.
    back.StickInputs[kSI_Move] = config.StickInputs[kSI_Move];
    EXPECT_TRUE(ControllerConfig::Equals(back, config));
}

TEST_F(ConfigTest, BindableIdsByUse)
{
    // The ids sit on both sides of each change: 237 is still a button while 238 can only drive a
    // whole stick, and 240 is neither while 241 is a button again.
    const struct
    {
        s32 id;
        bool button;
        bool wholeStick;
    } kCases[] = {{0, false, false},   {1, true, false},    {237, true, false},  {238, false, true},
                  {240, false, false}, {241, true, false},  {247, true, false},  {248, false, false},
                  {259, false, true},  {260, false, true},  {269, false, false}, {270, true, false},
                  {310, true, false},  {311, false, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Input::IsButtonInputId(c.id), c.button);
        // A single stick direction accepts the same ids as a button. The values 5 and -1 below are
        // neither a direction nor kAXIS_DIR_Num, so they are refused for every id here.
        EXPECT_EQ(Input::IsStickInputId(c.id, kAXIS_DIR_Left), c.button);
        EXPECT_EQ(Input::IsStickInputId(c.id, kAXIS_DIR_Num), c.wholeStick);
        EXPECT_FALSE(Input::IsStickInputId(c.id, 5));
        EXPECT_FALSE(Input::IsStickInputId(c.id, -1));
    }
}

TEST_F(ConfigTest, RemapPublishesLogicalAliasAndPhysicalNames)
{
    // The aliases as the data writes them; two names of one button both get its list.
    InputAliases aliases;
    TextInputDataStream in("InputAliases{ButtonInputAliases=["
                           "ButtonInputAlias{Input=kBI_Accept;Alias=\"Jump\";Text=\"INPUT_JUMP\";Order=1;},"
                           "ButtonInputAlias{Input=kBI_Accept;Alias=\"Confirm\";Order=2;}];"
                           "StickInputAliases=[StickInputAlias{Input=kSI_Move;Alias=\"Walk\";}];}",
                           0);
    Attribute::ReadTyped(in, &aliases, InputAliases::GetAttributes());
    ASSERT_FALSE(in.HasErrors());
    // Fatal, because the elements are indexed right after it.
    ASSERT_EQ(aliases.ButtonInputAliases.Count(), 2u);
    EXPECT_EQ(aliases.ButtonInputAliases[0].Input, kBI_Accept);
    EXPECT_STREQ(LineCode::GetName(aliases.ButtonInputAliases[0].Text), "INPUT_JUMP");
    EXPECT_EQ(aliases.ButtonInputAliases[1].Order, 2);
    // The second alias has no Text in the data, which must leave an invalid line code and not
    // repeat the first one's.
    EXPECT_FALSE(aliases.ButtonInputAliases[1].Text.IsValid());
    ASSERT_EQ(aliases.StickInputAliases.Count(), 1u);
    EXPECT_EQ(aliases.StickInputAliases[0].Input, kSI_Move);
    EXPECT_TRUE(aliases.AnalogInputAliases.IsEmpty());
    // And back through the text form.
    TextOutputDataStream out;
    Attribute::WriteTyped(out, InputAliases::ClassName(), &aliases, InputAliases::GetAttributes());
    const std::string text = out.Finish().CStr();
    InputAliases again;
    TextInputDataStream reread(text.c_str(), 0);
    Attribute::ReadTyped(reread, &again, InputAliases::GetAttributes());
    ASSERT_FALSE(reread.HasErrors()) << text;
    ASSERT_EQ(again.ButtonInputAliases.Count(), 2u) << text;
    EXPECT_EQ(again.ButtonInputAliases[1].Alias, Name::Intern("Confirm")) << text;
    EXPECT_EQ(again.ButtonInputAliases[0].Text, aliases.ButtonInputAliases[0].Text) << text;

    ControllerConfig config;
    config.ButtonInputs[kBI_Accept] = kINPUT_KeyReturn;
    config.StickInputs[kSI_Move] = {kINPUT_KeyW, kINPUT_KeyS, kINPUT_KeyA, kINPUT_KeyD};
    config.StickInputs[kSI_Look] = {259, 259, 259, 259};
    config.StickInputs[kSI_UI_Left] = {259, 259, 259, 260};
    Input::Remap(InputBindings::Get(), config, &aliases);
    EXPECT_EQ(Bound("kSI_Move"), (std::vector<s32>{17, 30, 31, 32}));
    EXPECT_EQ(Bound("Walk"), (std::vector<s32>{17, 30, 31, 32}));
    // Four equal directions collapse into a single id, as for a whole stick. One differing
    // direction, as in kSI_UI_Left, keeps all four entries with their repeats.
    EXPECT_EQ(Bound("kSI_Look"), (std::vector<s32>{259}));
    EXPECT_EQ(Bound("kSI_UI_Left"), (std::vector<s32>{259, 259, 259, 260}));
    EXPECT_EQ(Bound("Jump"), (std::vector<s32>{28}));
    EXPECT_EQ(Bound("Confirm"), (std::vector<s32>{28}));
    // Physical names are published too: Escape leads to its own id although no button or stick
    // here uses it.
    EXPECT_EQ(Bound("kINPUT_KeyEscape"), (std::vector<s32>{1}));

    // Unbinding the button keeps its aliases on the old id.
    config.ButtonInputs[kBI_Accept] = kINPUT_None;
    // Without aliases only the configuration's own names are rewritten, so Jump still has the 28
    // from the first call. The unbound button is published as a list holding 0, not as an empty or
    // missing one.
    Input::Remap(InputBindings::Get(), config, nullptr);
    EXPECT_EQ(Bound("kBI_Accept"), (std::vector<s32>{0}));
    EXPECT_EQ(Bound("Jump"), (std::vector<s32>{28}));
}
} // namespace
