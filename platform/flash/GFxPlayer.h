#pragma once

#include "platform/flash/GFxMovieFormat.h"
#include "platform/flash/GKitInterfaces.h"

// The Flash kit stand-in's scripted player: a loader that opens movies through the installed
// file opener, movie definitions and movie views that keep a variable store, a frame counter
// and the label table, run frame actions when advanced and make renderer calls when displayed.
// No threads; callers serialise every call (the program holds its Flash lock).
// When the environment variable QUILL_STANDIN_REPORT names a file, every change of a movie
// variable appends a line "flash <movie> <name>=<value>" to it: the movie is its file's title, an
// array element is named "name[index]", texts are UTF-8, booleans "true"/"false".

// A value of a movie variable.
struct GFxValue
{
    enum Type : int
    {
        VT_Null,
        VT_Boolean,
        VT_Number,
        VT_String,
        VT_WString,
    };
    Type type = VT_Null;
    bool boolean = false;
    double number = 0.0;
    GString string;
    GWString wide;

    static GFxValue Bool(bool value);
    static GFxValue Number(double value);
    static GFxValue String(const char* value);
    static GFxValue WString(const char16_t* value);
};

struct GFxMovieInfo
{
    int width = 0;
    int height = 0;
    float frameRate = 0.0f;
    int frameCount = 0;
};

// The states a loader or a definition keeps by kind, each holding one reference.
class GFxStateBag
{
public:
    GFxStateBag() = default;
    GFxStateBag(const GFxStateBag&) = delete;
    GFxStateBag& operator=(const GFxStateBag&) = delete;
    ~GFxStateBag();
    // Replaces the state of its kind (null removes it).
    void SetState(GFxStateKind kind, GFxState* state);
    GFxState* GetState(GFxStateKind kind) const;
    void CopyFrom(const GFxStateBag& other);

private:
    GArray<std::pair<int, GFxState*>> m_states;
};

class GFxMovieDef : public GRefCountBase
{
public:
    ~GFxMovieDef() override;
    // A new view (one reference for the caller); with initFirstFrame the first frame's actions
    // run at once, else at the first advance.
    GFxMovieView* CreateInstance(bool initFirstFrame);
    GFxStateBag& GetStateBag() { return m_states; }
    const GFxMovieData& GetData() const { return m_data; }
    const char* GetFileURL() const { return m_path.c_str(); }
    float GetWidth() const { return float(m_data.width); }
    float GetHeight() const { return float(m_data.height); }
    GImageInfo* GetImage(int index) const;

private:
    friend class GFxLoader;
    GFxMovieDef() = default;

    GString m_path;
    GFxMovieData m_data;
    GFxStateBag m_states;
    GArray<GImageInfo*> m_images;
};

// An input event handed to a movie view: keys with their key and character codes, the pointer
// with its position, button and wheel.
struct GFxEvent
{
    enum EventType : int
    {
        KeyDown,
        KeyUp,
        MouseMove,
        MouseDown,
        MouseUp,
        MouseWheel,
    };
    EventType type = KeyDown;
    int keyCode = 0;
    int charCode = 0;
    float x = 0.0f;
    float y = 0.0f;
    float scrollDelta = 0.0f;
    int button = 0;
    int mouseIndex = 0;

    static GFxEvent Key(EventType type, int keyCode, int charCode);
    static GFxEvent Mouse(EventType type, float x, float y, float scrollDelta = 0.0f);
};

class GFxMovieView : public GRefCountBase
{
public:
    enum ScaleMode : int
    {
        SM_NoScale = 0,
        SM_ShowAll = 1,
        SM_ExactFit = 4,
    };
    enum SetVarType : int
    {
        SV_Normal = 0,
    };

    ~GFxMovieView() override;

    // Runs the actions of every frame crossed (each frame's commands go to the command handler
    // of the definition, else the loader's); catchUp is accepted and ignored.
    void Advance(float deltaSeconds, unsigned catchUp = 0);
    // Draws the current frame through the render configuration's renderer.
    void Display();

    bool SetVariable(const char* path, const GFxValue& value, int setType = SV_Normal);
    // Makes the variable an array of `count` elements (nulls added, extra ones dropped).
    bool SetVariableArraySize(const char* path, unsigned count, int setType = SV_Normal);
    // Sets `count` elements from `index` on, growing the array as needed; a plain variable
    // becomes an array first.
    bool SetVariableArray(const char* path, unsigned index, const GFxValue* values, unsigned count,
                          int setType = SV_Normal);
    // Delivers an input event to the movie (the stand-in logs it); answers whether it was taken.
    bool HandleEvent(const GFxEvent& event);
    // Binds a handle to the variable, creating it on the top level when absent; -1 for a bad path.
    int CreateVariableHandle(const char* path);
    // Index -1 sets the variable, N element N of the array it becomes (grown to N + 1).
    bool SetVariableByHandle(int handle, int index, const GFxValue& value);

    bool GotoLabeledFrame(const char* label, int offset);
    void GotoFrame(int frame);
    void SetPlaying(bool playing) { m_playing = playing; }
    void SetViewport(const GRenderer::Viewport& viewport) { m_viewport = viewport; }
    const GRenderer::Viewport& GetViewport() const { return m_viewport; }
    void SetViewScaleMode(int mode) { m_scaleMode = mode; }
    int GetViewScaleMode() const { return m_scaleMode; }
    void SetViewAlignment(int alignment) { m_alignment = alignment; }
    void SetBackgroundAlpha(float alpha) { m_backgroundAlpha = alpha; }
    void SetBackgroundColor(uint32_t color) { m_backgroundColor = color; }
    void EnableMouse(bool enable) { m_mouse = enable; }
    GFxMovieDef* GetMovieDef() const { return m_def; }

    // Inspection for tests. The event log and the translated texts keep their newest 2048 to 4096
    // entries.
    const GFxValue* FindVariable(const char* path) const;
    size_t GetArraySize(const char* path) const;
    const GFxValue* GetArrayElement(const char* path, size_t index) const;
    const GArray<GString>& GetEventLog() const { return m_log; }
    const GArray<GWString>& GetTranslatedTexts() const { return m_translated; }
    int GetCurrentFrame() const { return m_frame; }
    // The label of the last labelled frame at or before the current one, "" for none.
    const char* GetCurrentLabel() const;
    int GetDisplayCount() const { return m_displays; }
    float GetBackgroundAlpha() const { return m_backgroundAlpha; }

private:
    friend class GFxMovieDef;
    explicit GFxMovieView(GFxMovieDef* def);

    struct Variable
    {
        GString path;
        GFxValue value;
        GArray<GFxValue> elements;
        bool isArray = false;
    };
    struct ItemState
    {
        GRenderer::CachedData vertexCache;
        GRenderer::CachedData indexCache;
        GRenderer::CachedData bitmapCache;
        GRenderer::CacheProvider vertexProvider;
        GRenderer::CacheProvider indexProvider;
        GRenderer::CacheProvider bitmapProvider;
        GTexture* texture = nullptr;
    };

    // Hands the command to the definition's command handler; false when the handler released the
    // last outside reference to this view.
    bool SendCommand(const GFxMovieData::Command& command);
    void RunFrameActions(int frame);
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Variable* FindOrAdd(const char* path);
    // A plain variable becomes an empty array.
    Variable* FindOrAddArray(const char* path);
    GRenderer* Renderer() const;
    void DrawItem(GRenderer* renderer, const GFxMovieData::Item& item, ItemState& state);
    GTexture* GlyphTexture(GRenderer* renderer);

    GFxMovieDef* m_def;
    GArray<Variable> m_variables;
    GArray<GString> m_log;
    GArray<GWString> m_translated;
    GArray<ItemState> m_itemStates;
    GArray<float> m_vertexScratch;
    GArray<uint8_t> m_byteScratch;
    GArray<uint16_t> m_indexScratch;
    GArray<GRenderer::BitmapDesc> m_bitmapScratch;
    GArray<uint8_t> m_textureScratch;
    GRenderer* m_cacheRenderer = nullptr; // the renderer that may hold this view's cached data
    GTexture* m_glyphs = nullptr;
    GRenderer::Viewport m_viewport;
    double m_time = 0.0;
    int m_frame = 0;
    int m_displays = 0;
    int m_scaleMode = SM_NoScale;
    int m_alignment = 0;
    float m_backgroundAlpha = 1.0f;
    uint32_t m_backgroundColor = 0;
    bool m_firstFrameRun = false;
    bool m_playing = true;
    bool m_mouse = false;
};

class GFxLoader
{
public:
    GFxLoader() = default;
    GFxLoader(const GFxLoader&) = delete;
    GFxLoader& operator=(const GFxLoader&) = delete;
    ~GFxLoader() = default;

    static void* operator new(size_t size) { return GMemory::Alloc(size); }
    static void operator delete(void* block) { GMemory::Free(block); }

    void SetState(GFxStateKind kind, GFxState* state) { m_states.SetState(kind, state); }
    GFxState* GetState(GFxStateKind kind) const { return m_states.GetState(kind); }
    // False when the movie cannot be opened or read.
    bool GetMovieInfo(const char* path, GFxMovieInfo* info);
    // A new definition (one reference for the caller) or null. Imported images go to the image
    // creator, imported movies are opened through the file opener.
    GFxMovieDef* CreateMovie(const char* path);
    // True while the loader can open files (it has a file opener).
    bool HasImplementation() const { return GetState(GFxState_FileOpener) != nullptr; }

private:
    bool ReadMovie(const char* path, GFxMovieData& data);

    GFxStateBag m_states;
};

// Switches and counters of the stand-in as a whole.
namespace GFxKit
{
// A movie whose path contains this text fails to load (null or "" for none).
void SetFailingMovie(const char* name);
// Live movie views and definitions.
int GetLiveViews();
int GetLiveDefs();
// The names of images the kit's own image creation made.
const GArray<GString>& GetKitImages();
void ClearKitImages();
void NoteKitImage(const char* name);
} // namespace GFxKit
