#pragma once

#include "platform/flash/GKitMemory.h"

#include <cstdarg>
#include <cstdint>
#include <utility>

// The Flash kit stand-in: the interfaces the program implements (file, file opener, log,
// translator, command handler, image creator, renderer, texture) and the small state objects
// the kit's loader keeps (render configuration, font map, font library). Written from what the
// program expects of the kit; no threads; every object from the kit's allocator.

class GFxMovieView;
class GFxMovieDef;
class GRenderer;
class GTexture;

// Kinds of state objects a loader or a movie definition keeps in its state bag.
enum GFxStateKind : int
{
    GFxState_RenderConfig = 1,
    GFxState_Translator = 3,
    GFxState_Log = 4,
    GFxState_FSCommandHandler = 8,
    GFxState_FileOpener = 10,
    GFxState_ImageCreator = 12,
    GFxState_FontLib = 18,
    GFxState_FontMap = 20,
};

class GFxState : public GRefCountBase
{
public:
    explicit GFxState(GFxStateKind kind) : m_kind(kind) {}
    GFxStateKind GetStateKind() const { return m_kind; }

private:
    GFxStateKind m_kind;
};

// A file the kit reads; 32-bit positions and lengths in the kit's first forms, 64-bit in the
// second ones.
class GFile : public GRefCountBase
{
public:
    enum SeekOrigin : int
    {
        Seek_Set = 0,
        Seek_Cur = 1,
        Seek_End = 2,
    };
    virtual const char* GetFilePath() = 0;
    virtual bool IsValid() = 0;
    virtual bool IsWritable() = 0;
    virtual int Tell() = 0;
    virtual int64_t LTell() = 0;
    virtual int GetLength() = 0;
    virtual int64_t LGetLength() = 0;
    virtual int GetErrorCode() = 0;
    virtual int Write(const uint8_t* data, int count) = 0;
    virtual int Read(uint8_t* buffer, int count) = 0;
    virtual int SkipBytes(int count) = 0;
    virtual int BytesAvailable() = 0;
    virtual bool Flush() = 0;
    virtual int Seek(int offset, int origin) = 0;
    virtual int64_t LSeek(int64_t offset, int origin) = 0;
    virtual bool ChangeSize(int newSize) = 0;
    virtual int CopyFromStream(GFile* source, int count) = 0;
    virtual bool Close() = 0;
};

class GFxFileOpener : public GFxState
{
public:
    GFxFileOpener() : GFxState(GFxState_FileOpener) {}
    // A new file (one reference for the caller) or null.
    virtual GFile* OpenFile(const char* path) = 0;
};

class GFxLog : public GFxState
{
public:
    GFxLog() : GFxState(GFxState_Log) {}
    virtual void LogMessageVarg(int messageKind, const char* format, va_list args) = 0;
};

// Turns a movie's text (a key in UTF-16) into the text shown.
class GFxTranslator : public GFxState
{
public:
    struct TranslateInfo
    {
        const char16_t* key = nullptr;
        const char* instanceName = "";
        GWString result;
        bool translated = false;
        void SetResult(const char16_t* text)
        {
            result = text;
            translated = true;
        }
    };
    GFxTranslator() : GFxState(GFxState_Translator) {}
    virtual void Translate(TranslateInfo* info) = 0;
};

// Receives the commands a movie's frame actions send.
class GFxFSCommandHandler : public GFxState
{
public:
    GFxFSCommandHandler() : GFxState(GFxState_FSCommandHandler) {}
    virtual void Callback(GFxMovieView* view, const char* command, const char* arguments) = 0;
};

// An image in memory: format 1 four bytes a pixel, 8 one byte.
struct GImage
{
    int format = 8;
    int width = 0;
    int height = 0;
    int pitch = 0;
    const uint8_t* data = nullptr;
};

// An image a movie shows: its texture (one reference) and its size.
class GImageInfo : public GRefCountBase
{
public:
    GImageInfo(GTexture* texture, int width, int height);
    ~GImageInfo() override;
    GTexture* GetTexture() const { return m_texture; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    GTexture* m_texture;
    int m_width;
    int m_height;
};

// Makes the images that movies import. Kind 2 asks for an image named by a file path; the
// source name is the movie that imports it.
class GFxImageCreator : public GFxState
{
public:
    struct CreateInfo
    {
        int kind = 2;
        const char* filePath = "";
        const char* sourceName = "";
        GRenderer* renderer = nullptr;
    };
    GFxImageCreator() : GFxState(GFxState_ImageCreator) {}
    virtual GImageInfo* CreateImage(const CreateInfo& info) { return DefaultCreateImage(info); }
    // The kit's own creation: an image without a texture of its own, noted in the kit's list.
    static GImageInfo* DefaultCreateImage(const CreateInfo& info);
};

// The kit's 2D matrix: six floats, rows (a b tx) and (c d ty).
struct GMatrix2D
{
    float m[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
};

// Colour multiply and add per channel, red green blue alpha.
struct GColorTransform
{
    float m[4][2] = {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}};
};

class GTexture : public GRefCountBase
{
public:
    class ChangeHandler
    {
    public:
        enum Event : int
        {
            Event_DataChange = 0,
            Event_DataLost = 1,
            Event_RendererReleased = 2,
        };
        virtual ~ChangeHandler() = default;
        virtual void OnChange(GRenderer* renderer, int event) = 0;
        virtual bool Recreate(GRenderer* renderer) = 0;
    };
    struct UpdateRect
    {
        int destX = 0;
        int destY = 0;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };
    enum Format : int
    {
        Format_RGBA = 1,
        Format_RGB = 2,
        Format_A8 = 8,
    };

    virtual bool InitTexture(int width, int height, int format, int mipLevels, int targetWidth, int targetHeight) = 0;
    virtual bool InitTextureFromImage(const GImage* image, int targetWidth, int targetHeight) = 0;
    virtual bool Query() { return false; }
    virtual void Update(int level, int rectCount, const UpdateRect* rects, const GImage* image) = 0;
    virtual GRenderer* GetRenderer() const = 0;
    virtual bool IsDataValid() const = 0;
    virtual uintptr_t GetUserData() const = 0;
    virtual void SetUserData(uintptr_t data) = 0;
    virtual void AddChangeHandler(ChangeHandler* handler) = 0;
    virtual void RemoveChangeHandler(ChangeHandler* handler) = 0;
};

// What the kit draws through. The records it passes are the kit's layouts.
class GRenderer : public GRefCountBase
{
public:
    struct RenderCaps
    {
        uint32_t capBits = 0;
        uint32_t vertexFormats = 0;
        uint32_t blendModes = 0;
        uint32_t maxTextureSize = 0;
    };
    // 52 bytes: buffer size, the rectangle, the scissor rectangle, scale, aspect and flags.
    struct Viewport
    {
        int bufferWidth = 1;
        int bufferHeight = 1;
        int left = 0;
        int top = 0;
        int width = 1;
        int height = 1;
        int scissorLeft = 0;
        int scissorTop = 0;
        int scissorWidth = 0;
        int scissorHeight = 0;
        float scale = 1.0f;
        float aspectRatio = 1.0f;
        unsigned flags = 0;
    };
    // The kit's record of cached shape data: which renderer holds it and its data.
    struct CachedData
    {
        GRenderer* renderer = nullptr;
        void* data = nullptr;
    };
    struct CacheProvider
    {
        CachedData* record = nullptr;
        bool cached = false;
    };
    struct FillTexture
    {
        GTexture* texture = nullptr;
        GMatrix2D matrix;
        int wrapMode = 0;
        int sampleMode = 0;
    };
    // 36 bytes: screen rectangle, texture rectangle, colour.
    struct BitmapDesc
    {
        float screen[4] = {};
        float texture[4] = {};
        uint32_t color = 0xFFFFFFFFu;
    };
    enum CachedKind : int
    {
        Cached_Vertex = 1,
        Cached_Index = 2,
        Cached_BitmapList = 3,
    };

    virtual bool GetRenderCaps(RenderCaps* caps) = 0;
    // A new texture of this renderer (one reference for the caller).
    virtual GTexture* CreateTexture() = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                              float y1) = 0;
    virtual void EndDisplay() = 0;
    virtual void SetMatrix(const GMatrix2D& matrix) = 0;
    virtual void SetUserMatrix(const GMatrix2D& matrix) = 0;
    virtual void SetCxform(const GColorTransform& transform) = 0;
    virtual void PushBlendMode(int mode) = 0;
    virtual void PopBlendMode() = 0;
    virtual void SetVertexData(const void* vertices, int count, int format, CacheProvider* cache) = 0;
    virtual void SetIndexData(const void* indices, int count, int format, CacheProvider* cache) = 0;
    virtual void ReleaseCachedData(CachedData* data, int kind) = 0;
    virtual void DrawIndexedTriList(int baseVertex, int minVertex, int vertexCount, int startIndex,
                                    int triangleCount) = 0;
    virtual void DrawLineStrip(int baseVertex, int lineCount) = 0;
    virtual void LineStyleDisable() = 0;
    virtual void LineStyleColor(uint32_t color) = 0;
    virtual void FillStyleDisable() = 0;
    virtual void FillStyleColor(uint32_t color) = 0;
    virtual void FillStyleBitmap(const FillTexture* fill) = 0;
    virtual void FillStyleGouraud(int type, const FillTexture* fill0, const FillTexture* fill1,
                                  const FillTexture* fill2) = 0;
    virtual void DrawBitmaps(const BitmapDesc* list, int listSize, int startIndex, int count, const GTexture* texture,
                             const GMatrix2D& matrix, CacheProvider* cache) = 0;
    virtual void BeginSubmitMask(int mode) = 0;
    virtual void EndSubmitMask() = 0;
    virtual void DisableMask() = 0;
};

// The render configuration: the renderer the kit draws through and its flags.
class GFxRenderConfig : public GFxState
{
public:
    explicit GFxRenderConfig(GRenderer* renderer);
    ~GFxRenderConfig() override;
    GRenderer* GetRenderer() const { return m_renderer; }
    unsigned GetRenderFlags() const { return m_renderFlags; }
    void SetRenderFlags(unsigned flags) { m_renderFlags = flags; }

private:
    GRenderer* m_renderer;
    unsigned m_renderFlags = 0;
};

// Indirect font names ("$Menu") to real font names with style flags.
class GFxFontMap : public GFxState
{
public:
    enum MapFontFlags : int
    {
        MFF_Normal = 0,
        MFF_Italic = 1,
        MFF_Bold = 2,
        MFF_BoldItalic = 3,
        MFF_Original = 4,
    };
    struct MapEntry
    {
        GString fontName;
        int flags = 0;
        float scale = 1.0f;
    };
    GFxFontMap() : GFxState(GFxState_FontMap) {}
    bool MapFont(const char* name, const char* fontName, int flags, float scale);
    // False when the name is not mapped.
    bool GetFontMapping(const char* name, MapEntry* out) const;
    size_t GetCount() const { return m_entries.size(); }

private:
    GArray<std::pair<GString, MapEntry>> m_entries;
};

// The fonts of the libraries it was given.
class GFxFontLib : public GFxState
{
public:
    GFxFontLib() : GFxState(GFxState_FontLib) {}
    ~GFxFontLib() override;
    void AddFontsFrom(GFxMovieDef* movie, bool pin);
    size_t GetMovieCount() const { return m_movies.size(); }

private:
    GArray<GFxMovieDef*> m_movies;
};
