/*
 * Checks a GFx-style player whose movies are short text scripts, from parsing through playback,
 * variables and drawing to memory use. The fixture gives a GFxLoader a file opener that serves
 * strings from a map and a renderer that only counts and records calls. A movie goes from the
 * opener through the loader into a GFxMovieDef, and CreateInstance makes the GFxMovieView that
 * advances, takes keys and displays. These objects are reference counted: a test releases its view
 * and definition, and TearDown then expects none of either to be alive.
 */
#include "platform/flash/GFxPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Files in memory, opened by path.
class MapFile final : public GFile
{
public:
    explicit MapFile(const std::string& text) : m_text(text) {}
    const char* GetFilePath() override { return "map"; }
    bool IsValid() override { return true; }
    bool IsWritable() override { return false; }
    int Tell() override { return m_at; }
    int64_t LTell() override { return m_at; }
    int GetLength() override { return int(m_text.size()); }
    int64_t LGetLength() override { return int64_t(m_text.size()); }
    int GetErrorCode() override { return 0; }
    int Write(const uint8_t*, int) override { return -1; }
    // Hands over at most what is left: with 10 bytes of text and the position at 8, a request for
    // 4 copies 2. At the end it returns 0.
    int Read(uint8_t* buffer, int count) override
    {
        const int n = std::min(count, int(m_text.size()) - m_at);
        std::memcpy(buffer, m_text.data() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    int SkipBytes(int count) override { return count; }
    int BytesAvailable() override { return int(m_text.size()) - m_at; }
    bool Flush() override { return true; }
    int Seek(int offset, int) override { return m_at = offset; }
    int64_t LSeek(int64_t offset, int) override { return m_at = int(offset); }
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_text;
    int m_at = 0;
};

class MapOpener final : public GFxFileOpener
{
public:
    std::map<std::string, std::string> files;
    // Gives null for a path not in the map, which makes the load fail. The caller owns the new
    // file, which holds its own copy of the text, so entries may be added or changed after the
    // loader has the opener.
    GFile* OpenFile(const char* path) override
    {
        auto it = files.find(path);
        return it == files.end() ? nullptr : new MapFile(it->second);
    }
};

class CommandLog final : public GFxFSCommandHandler
{
public:
    std::vector<std::string> commands;
    // Joins the call into one string that is easy to compare: Ping with its arguments becomes
    // Ping(first arg), and a command without any becomes Pong().
    void Callback(GFxMovieView*, const char* command, const char* arguments) override
    {
        commands.push_back(std::string(command) + "(" + arguments + ")");
    }
};

class Upper final : public GFxTranslator
{
public:
    // Works on a copy of the key. Taking 32 from a code between a and z gives the capital, so h,
    // 104, becomes H, 72; other characters pass unchanged.
    void Translate(TranslateInfo* info) override
    {
        GWString text = info->key;
        for (char16_t& c : text)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        info->SetResult(text.c_str());
    }
};

// Counts the calls the player makes and hands out plain textures.
class CountingRenderer final : public GRenderer
{
public:
    // Accepts every initialisation, so the player is not sent down a failure path. The owner is a
    // plain pointer, not a counted reference, so a texture does not keep the renderer alive.
    class Tex final : public GTexture
    {
    public:
        explicit Tex(GRenderer* owner) : m_owner(owner) {}
        bool InitTexture(int, int, int, int, int, int) override { return true; }
        bool InitTextureFromImage(const GImage*, int, int) override { return true; }
        void Update(int, int, const UpdateRect*, const GImage*) override { ++updates; }
        GRenderer* GetRenderer() const override { return m_owner; }
        bool IsDataValid() const override { return true; }
        uintptr_t GetUserData() const override { return 0; }
        void SetUserData(uintptr_t) override {}
        void AddChangeHandler(ChangeHandler*) override {}
        void RemoveChangeHandler(ChangeHandler*) override {}
        int updates = 0;

    private:
        GRenderer* m_owner;
    };

    // Keyed by the names used in the methods below. Reading a name that was not counted adds it
    // with 0, so a misspelt name in a check looks like a call that did not happen.
    std::map<std::string, int> calls;
    uint32_t background = 0;
    Viewport viewport;
    std::vector<std::pair<int, int>> gouraud; // type, fill textures
    std::vector<int> vertexFormats;
    std::vector<int> lineStrips;
    bool GetRenderCaps(RenderCaps*) override { return true; }
    GTexture* CreateTexture() override
    {
        ++calls["CreateTexture"];
        return new Tex(this);
    }
    void BeginFrame() override {}
    void EndFrame() override {}
    void BeginDisplay(uint32_t color, const Viewport& shown, float, float, float, float) override
    {
        ++calls["BeginDisplay"];
        background = color;
        viewport = shown;
    }
    void EndDisplay() override { ++calls["EndDisplay"]; }
    void SetMatrix(const GMatrix2D&) override {}
    void SetUserMatrix(const GMatrix2D&) override {}
    void SetCxform(const GColorTransform&) override {}
    void PushBlendMode(int) override { ++calls["PushBlend"]; }
    void PopBlendMode() override { ++calls["PopBlend"]; }
    void SetVertexData(const void*, int, int format, CacheProvider*) override
    {
        ++calls["Vertex"];
        vertexFormats.push_back(format);
    }
    void SetIndexData(const void*, int, int, CacheProvider*) override { ++calls["Index"]; }
    void ReleaseCachedData(CachedData*, int) override {}
    void DrawIndexedTriList(int, int, int, int, int) override { ++calls["TriList"]; }
    void DrawLineStrip(int, int lines) override { lineStrips.push_back(lines); }
    void LineStyleDisable() override {}
    void LineStyleColor(uint32_t) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(uint32_t) override {}
    void FillStyleBitmap(const FillTexture*) override { ++calls["FillBitmap"]; }
    void FillStyleGouraud(int type, const FillTexture* fill0, const FillTexture* fill1, const FillTexture*) override
    {
        // Notes how many of the first two fill textures are set, 0 to 2; the third is not looked
        // at.
        gouraud.emplace_back(type, (fill0 != nullptr ? 1 : 0) + (fill1 != nullptr ? 1 : 0));
    }
    void DrawBitmaps(const BitmapDesc*, int, int, int count, const GTexture*, const GMatrix2D&, CacheProvider*) override
    {
        // Adds the number of bitmaps, not of calls, so the total does not depend on how the player
        // groups them.
        calls["Glyphs"] += count;
    }
    void BeginSubmitMask(int) override { ++calls["Mask"]; }
    void EndSubmitMask() override { ++calls["EndMask"]; }
    void DisableMask() override { ++calls["MaskOff"]; }
};

// Frames run from 0 to 3, so Outro sits on the last one, while the 90 after key is a key code. One
// display draws the five letters of hello, one shape and four bitmaps.
const char* const kMovie = "# a small screen\n"
                           "stage 640 360\nrate 30\nframes 4\n"
                           "label Intro 0\nlabel Outro 3\n"
                           "command 1 Ping first arg\ncommand 3 Pong\nkey 90 Accept yes\n"
                           "text Title hello\n"
                           "blend 3\nshape 6 12 ff00ff00\nendblend\n"
                           "mask\nbitmaps 4\nendmask\nmaskoff\n"
                           "dyntexture 8 4\nimage icons/star.png\n";

TEST(FlashKitTest, MovieReaderAcceptsTheFormatAndRefusesBadDirectives)
{
    GFxMovieData data;
    GString error;
    ASSERT_TRUE(data.Parse(kMovie, std::strlen(kMovie), error)) << error;
    EXPECT_EQ(data.width, 640);
    EXPECT_EQ(data.frames, 4);
    EXPECT_EQ(data.labels.size(), 2u);
    EXPECT_EQ(data.commands.size(), 2u);
    EXPECT_EQ(data.commands[0].arguments, "first arg");
    ASSERT_EQ(data.keys.size(), 1u);
    EXPECT_EQ(data.keys[0].frame, 90) << "a key's code";
    EXPECT_EQ(data.images.size(), 1u);

    // All but the first two texts open with a valid stage line, so it is what follows that gets
    // refused. Frames count from 0: with two frames the last is 1, and label A on 2 is out.
    const char* const bad[] = {
        "",                                      // no stage
        "stage 0 10\n",                          // side out of range
        "stage 10 10\nframes 2\nlabel A 2\n",    // label beyond the last frame
        "stage 10 10\ncommand 5 X\n",            // command beyond the last frame
        "stage 10 10\nkey 70000 X\n",           // key code out of range
        "stage 10 10\nkey 65\n",                 // a key without its command
        "stage 10 10\nshape 2 3 ff\n",           // too few vertices
        "stage 10 10\nshape 3 3 ff nope\n",      // unknown option
        "stage 10 10\nwobble\n",                 // unknown directive
        "stage 10 10\nrate 99999999999999999\n", // number out of range
        "stage 10 10\nframes 2\nframes 3\n",     // frame count twice
        "stage 10 10\ngouraud 5 3 4 6 0\n",      // gouraud type out of range
        "stage 10 10\ngouraud 1 2 4 6 0\n",      // no vertex format 2
        "stage 10 10\ngouraud 1 3 4 6 3\n",      // three fill textures
        "stage 10 10\nlines 0 ff\n",             // no lines
        "stage 10 10\nscissor 0 0 -1 4\n",       // negative size
    };
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        GFxMovieData refused;
        EXPECT_FALSE(refused.Parse(text, std::strlen(text), error));
    }
}

class FlashKitPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        opener = new MapOpener();
        opener->files["ui/screen.gfx"] = kMovie;
        renderer = new CountingRenderer();
        GFxRenderConfig* config = new GFxRenderConfig(renderer);
        loader = new GFxLoader();
        loader->SetState(GFxState_FileOpener, opener);
        loader->SetState(GFxState_RenderConfig, config);
        // The loader holds its own reference to the configuration, so the test gives up its one
        // here. It keeps those to the opener and renderer, which the tests still use, until
        // TearDown.
        config->Release();
    }
    void TearDown() override
    {
        delete loader;
        GRelease(opener);
        GRelease(renderer);
        // The failing name and the kit's images are kept outside any loader, so they would carry
        // over into the next test.
        GFxKit::SetFailingMovie(nullptr);
        GFxKit::ClearKitImages();
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
        EXPECT_EQ(GFxKit::GetLiveDefs(), 0);
    }

    MapOpener* opener = nullptr;
    CountingRenderer* renderer = nullptr;
    GFxLoader* loader = nullptr;
};

TEST_F(FlashKitPlayerTest, AdvanceRunsTheActionsOfCrossedFramesThroughTheHandler)
{
    GFxMovieDef* def = loader->CreateMovie("ui/screen.gfx");
    ASSERT_NE(def, nullptr);
    CommandLog* handler = new CommandLog();
    def->GetStateBag().SetState(GFxState_FSCommandHandler, handler);
    GFxMovieView* view = def->CreateInstance(false);
    // At 30 frames a second, 1/30 s is one step: from frame 0 to 1, whose command is Ping. The
    // 2/30 s below crosses two frames in one call, and Pong on frame 3 still has to run.
    view->Advance(1.0f / 30.0f);
    EXPECT_EQ(view->GetCurrentFrame(), 1);
    EXPECT_EQ(handler->commands, std::vector<std::string>({"Ping(first arg)"}));
    view->Advance(2.0f / 30.0f); // frames 2 and 3
    EXPECT_EQ(view->GetCurrentFrame(), 3);
    EXPECT_STREQ(view->GetCurrentLabel(), "Outro");
    EXPECT_EQ(handler->commands.back(), "Pong()");
    view->Advance(1.0f / 30.0f); // wraps to frame 0
    EXPECT_EQ(view->GetCurrentFrame(), 0);

    EXPECT_TRUE(view->GotoLabeledFrame("Outro", 0));
    EXPECT_FALSE(view->GotoLabeledFrame("Missing", 0));
    EXPECT_FALSE(view->GotoLabeledFrame("Outro", 1)) << "an offset beyond the last frame";

    // Only the button's own key, going down, sends its command.
    const size_t sent = handler->commands.size();
    // HandleEvent returns true for keys without a command too, so the number of commands sent is
    // what tells them apart. That number was taken after the jumps above, so anything they sent
    // does not matter.
    EXPECT_TRUE(view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 91, 0)));
    EXPECT_TRUE(view->HandleEvent(GFxEvent::Key(GFxEvent::KeyUp, 90, 90)));
    EXPECT_EQ(handler->commands.size(), sent);
    EXPECT_TRUE(view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 90, 90)));
    ASSERT_EQ(handler->commands.size(), sent + 1);
    EXPECT_EQ(handler->commands.back(), "Accept(yes)");
    view->Release();
    def->Release();
    handler->Release();
}

TEST_F(FlashKitPlayerTest, VariablesAndArrayElementsLandInTheStore)
{
    GFxMovieDef* def = loader->CreateMovie("ui/screen.gfx");
    ASSERT_NE(def, nullptr);
    GFxMovieView* view = def->CreateInstance(true);
    const int score = view->CreateVariableHandle("_root.score");
    ASSERT_GE(score, 0);
    // Index -1 means the variable as a whole; 0 and up address an array element.
    EXPECT_TRUE(view->SetVariableByHandle(score, -1, GFxValue::Number(12.5)));
    EXPECT_DOUBLE_EQ(view->FindVariable("_root.score")->number, 12.5);
    // Setting element 3 turns the variable into an array of four.
    EXPECT_TRUE(view->SetVariableByHandle(score, 3, GFxValue::String("x")));
    // The old number is gone, and FindVariable gives null once the name holds an array. The array
    // grows to index + 1, here 4, and the elements that were not set are null values.
    EXPECT_EQ(view->FindVariable("_root.score"), nullptr);
    EXPECT_EQ(view->GetArraySize("_root.score"), 4u);
    EXPECT_EQ(view->GetArrayElement("_root.score", 3)->string, "x");
    EXPECT_EQ(view->GetArrayElement("_root.score", 0)->type, GFxValue::VT_Null);
    // This handle was not given out, so the call is refused. Valid handles start at 0, which
    // leaves -1 to report the empty name as a failure.
    EXPECT_FALSE(view->SetVariableByHandle(score + 10, -1, GFxValue::Bool(true)));
    EXPECT_EQ(view->CreateVariableHandle(""), -1);
    view->Release();
    def->Release();
}

TEST_F(FlashKitPlayerTest, DisplayDrawsTheItemsAndTranslatesTexts)
{
    Upper* translator = new Upper();
    loader->SetState(GFxState_Translator, translator);
    translator->Release();
    GFxMovieDef* def = loader->CreateMovie("ui/screen.gfx");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(GFxKit::GetKitImages().size(), 1u) << "no image creator: the kit makes the image";
    GFxMovieView* view = def->CreateInstance(true);
    view->Display();
    view->Display();
    EXPECT_EQ(view->GetDisplayCount(), 2);
    EXPECT_EQ(renderer->calls["BeginDisplay"], 2);
    EXPECT_EQ(renderer->calls["PushBlend"], 2);
    EXPECT_EQ(renderer->calls["PopBlend"], 2);
    EXPECT_EQ(renderer->calls["TriList"], 2);
    // Each display draws the 5 letters of hello and the 4 bitmaps, 9 in all, so two displays make
    // 18.
    EXPECT_EQ(renderer->calls["Glyphs"], 2 * (5 + 4));
    EXPECT_EQ(renderer->calls["CreateTexture"], 2) << "the glyph texture and the dynamic texture, once each";
    ASSERT_EQ(view->GetTranslatedTexts().size(), 2u);
    EXPECT_TRUE(view->GetTranslatedTexts()[0] == GWString(u"HELLO"));
    view->Release();
    def->Release();
}

TEST_F(FlashKitPlayerTest, AViewShownForLongKeepsOnlyItsNewestRecords)
{
    Upper* translator = new Upper();
    loader->SetState(GFxState_Translator, translator);
    translator->Release();
    GFxMovieDef* def = loader->CreateMovie("ui/screen.gfx");
    ASSERT_NE(def, nullptr);
    GFxMovieView* view = def->CreateInstance(true);
    // An hour's frames at 30 a second would keep a log line for each advance and display, and a
    // text for each time one is drawn.
    for (int frame = 0; frame < 6000; ++frame)
    {
        // 6000 rounds add two log lines each, about 12000, and one text each, so both records
        // would pass 4096 if nothing were dropped.
        view->Advance(1.0f / 30.0f);
        view->Display();
    }
    view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 65, 65));
    const GArray<GString>& log = view->GetEventLog();
    EXPECT_LE(log.size(), 4096u);
    // The cap is 4096 lines, and dropping old ones must still leave at least 2048, so recent
    // history is not thrown away whole.
    EXPECT_GE(log.size(), 2048u);
    EXPECT_EQ(log.back(), "key down 65 65");
    EXPECT_EQ(log[log.size() - 2], "display 0") << "the newest lines in order";
    EXPECT_LE(view->GetTranslatedTexts().size(), 4096u);
    EXPECT_TRUE(view->GetTranslatedTexts().back() == GWString(u"HELLO")) << "the last text drawn";
    EXPECT_EQ(view->GetDisplayCount(), 6000);
    view->Release();
    def->Release();
}

TEST_F(FlashKitPlayerTest, DisplaySendsBackgroundScissorGouraudFillsAndLineStrips)
{
    opener->files["ui/fills.gfx"] = "stage 320 240\nbackground 80102030\nscissor 8 16 100 50\n"
                                    "gouraud 0 3 4 6 0\ngouraud 2 4 40 60 1\ngouraud 3 1 40 60 2\n"
                                    "lines 5 ff00ff00\n";
    GFxMovieDef* def = loader->CreateMovie("ui/fills.gfx");
    ASSERT_NE(def, nullptr);
    GFxMovieView* view = def->CreateInstance(true);
    view->Display();
    EXPECT_EQ(renderer->background, 0x80102030u);
    EXPECT_EQ(renderer->viewport.flags & 4u, 4u);
    EXPECT_EQ(renderer->viewport.scissorLeft, 8);
    EXPECT_EQ(renderer->viewport.scissorHeight, 50);
    EXPECT_EQ(renderer->gouraud, (std::vector<std::pair<int, int>>{{0, 0}, {2, 1}, {3, 2}}));
    // The first three formats come from the gouraud lines, whose second numbers are 3, 4 and 1;
    // the last 1 comes from the line strip.
    EXPECT_EQ(renderer->vertexFormats, (std::vector<int>{3, 4, 1, 1}));
    EXPECT_EQ(renderer->lineStrips, std::vector<int>{5});
    EXPECT_EQ(renderer->calls["TriList"], 3);
    view->Release();
    def->Release();
}

TEST_F(FlashKitPlayerTest, MissingAndFailingMoviesDoNotLoad)
{
    GFxMovieInfo info;
    EXPECT_TRUE(loader->GetMovieInfo("ui/screen.gfx", &info));
    EXPECT_EQ(info.height, 360);
    EXPECT_FALSE(loader->GetMovieInfo("ui/none.gfx", &info));
    GFxKit::SetFailingMovie("screen");
    // The failing name is only part of the path, yet it stops a file whose header GetMovieInfo has
    // just read.
    EXPECT_EQ(loader->CreateMovie("ui/screen.gfx"), nullptr);
    opener->files["ui/importer.gfx"] = "stage 4 4\nimport ui/absent.gfx\n";
    GFxKit::SetFailingMovie(nullptr);
    EXPECT_EQ(loader->CreateMovie("ui/importer.gfx"), nullptr) << "an import that cannot be opened";
}

TEST_F(FlashKitPlayerTest, ObjectsComeFromTheInstalledAllocator)
{
    // Taken after SetUp, so the loader, opener and renderer belong to the baseline and only what
    // the movie adds is measured.
    const long before = GMemory::LiveBlocks();
    GFxMovieDef* def = loader->CreateMovie("ui/screen.gfx");
    GFxMovieView* view = def->CreateInstance(true);
    view->Display();
    EXPECT_GT(GMemory::LiveBlocks(), before);
    view->Release();
    def->Release();
    // The kit holds images outside the definition, so they have to be cleared before the count can
    // return to the baseline.
    GFxKit::ClearKitImages();
    EXPECT_EQ(GMemory::LiveBlocks(), before);
}
} // namespace
