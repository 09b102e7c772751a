#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The core of the software graphics device that stands in for the system's graphics
// interfaces. It knows nothing of any one interface: the front ends (Direct3D 9 today) keep
// their objects' bytes in `PixelStore`s, register every object here, report refused calls,
// and record each draw in the frame log. Tests drive it through the control functions:
// adapters and their modes and capabilities, a lost device at the next present, the n-th
// creation failing, pacing on or off, live objects by type and pool, the draw log and
// counters, and the concurrency detector.
//
// When the environment variable QUILL_STANDIN_REPORT names a file, a line per presented frame
// (when it was presented, in milliseconds since the report was opened; its draws by shader label,
// each label's count followed by how many of those draws had a texture in a pixel stage:
// "[RenderMesh/P0]x4 t4") and, when the last device goes away, the live-object report are
// appended to it. A frame's last event marker joins its number after a '#', its spaces written as
// '_' so that it stays one word: "frame 12#tick=40 at 2406 ms passes ...". With
// QUILL_STANDIN_REPORT_VIEWPORTS set (and not "0") draws are told apart by their viewport's size
// as well, written after the label: "[RenderMesh/P0@1280x720]x4 t4". With
// QUILL_STANDIN_REPORT_TEXTURES set (and not "0") a line per draw follows its frame's line, in draw
// order: its number in the frame, its label, the object in stream 0, colour target 0, its colour
// write mask when it is not 15, whether its indices were dynamic, and the texture in every sampler
// slot that holds one (pixel slots 0-15 as "ps3=", vertex slots as "vs0="), each followed by what
// last wrote it earlier in the frame: '<' and the writing draw's label, "<clear" or "<copy", and
// "<none" for a render or depth target nothing wrote yet. Objects are written by the name their
// user gave them (SetDebugName, spaces as '_'), else as '#' and their id, "-" for none:
// "draw 4 [RenderMesh/P0] vb=Meshes/Rock/Rock_LOD0.Mesh rt=#3 cw=7 dyn ps0=Textures/Rock.Txtr
// ps3=Screen/ScreenDepth<copy". A draw with a stream 0 ends its line with "vh=" and the FNV-1a
// hash (8 hex digits) of the stream 0 bytes of the vertices it reads: from its lowest to its
// highest index (its vertex range when not indexed), cut at the buffer's end, so that the same
// geometry drawn from different bytes shows. QUILL_STANDIN_REPORT_CONSTANTS lists shader constant
// registers, comma-separated, "vc" or "pc" (vertex or pixel stage) and the register's number
// ("vc7,pc0"): each draw line then gives, after its textures, the four floats each held at the
// draw (on Direct3D 11, the 16 bytes of the register in the stage's constant buffer 0), or "-"
// where the stage has no such register: "vc7=1,0,-3.5,1 pc0=0.5,1,0.5,0".
namespace Gfx
{
enum class ObjectType : std::uint8_t
{
    Device,
    Surface,
    Texture,
    CubeTexture,
    VertexBuffer,
    IndexBuffer,
    Declaration,
    VertexShader,
    PixelShader,
    Query,
    Factory,
    Adapter,
    Output,
    SwapChain,
    DeviceContext,
    View,
    Buffer,
    State, // a Direct3D 11 rasteriser, depth-stencil or blend state
    InputLayout,
    Annotation, // a Direct3D 11 user-defined annotation
    Count
};
const char* ObjectTypeName(ObjectType type);

// Pools as the front ends number them (the Direct3D 9 values); None for objects of no pool and
// for every object of the Direct3D 11 front end.
constexpr std::uint32_t kPoolDefault = 0;
constexpr std::uint32_t kPoolManaged = 1;
constexpr std::uint32_t kPoolSystem = 2;
constexpr std::uint32_t kPoolScratch = 3;
constexpr std::uint32_t kPoolNone = 4;
constexpr std::uint32_t kPoolCount = 5;

// Null: objects and validation only, no draw log (benchmarks). Record: every draw is logged, and a
// lock that discards a dynamic buffer fills the whole buffer with kDiscardPoison first, so that a
// region read after its buffer was discarded shows.
constexpr std::uint8_t kDiscardPoison = 0xCD;
enum class Mode
{
    Null,
    Record
};

// The refresh rate is refresh / refreshDenominator hertz; the Direct3D 9 front end reads refresh
// alone, as whole hertz.
struct DisplayModeDesc
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh = 0;
    std::uint32_t refreshDenominator = 1;
};

struct AdapterDesc
{
    std::string description = "Quill software device";
    std::vector<DisplayModeDesc> modes; // the first output's
    // The modes of the second and later outputs (monitors); only DXGI lists outputs.
    std::vector<std::vector<DisplayModeDesc>> otherOutputs;
    std::uint32_t vertexShaderVersion = 0xFFFE0300;
    std::uint32_t pixelShaderVersion = 0xFFFF0300;
    std::uint32_t primitiveMiscCaps = 0x4000;
    std::uint32_t stencilCaps = 0x1FF;
    // Formats (front-end codes) refused by the format checks even though the device knows them.
    std::vector<std::uint32_t> refusedFormats;
};

// One stream source as a draw saw it.
struct StreamRecord
{
    std::uint32_t object = 0; // object id, 0 = none
    std::uint32_t offset = 0;
    std::uint32_t stride = 0;
    std::uint32_t frequency = 1;
};

constexpr std::uint32_t kLogSamplerSlots = 20; // pixel stages 0-15, then vertex stages 0-3
constexpr std::uint32_t kLogPixelSamplers = 16;
constexpr std::uint32_t kLogRenderStates = 210;

struct DrawRecord
{
    bool indexed = false;
    std::uint32_t primitiveType = 0;
    std::uint32_t primitiveCount = 0;
    std::uint32_t start = 0; // first index or first vertex
    std::uint32_t baseVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t instances = 1; // of an instanced draw of the Direct3D 11 front end
    std::uint32_t targets[4] = {};
    std::uint32_t depth = 0;
    std::int32_t viewport[4] = {}; // x, y, width, height
    float depthRange[2] = {};
    std::uint32_t declaration = 0;
    std::uint32_t indices = 0;
    bool dynamicIndices = false; // the indices came from a dynamic (rewritten) index buffer
    StreamRecord streams[16];
    std::string vertexLabel; // the shaders' labels, empty for none
    std::string pixelLabel;
    std::uint32_t textures[kLogSamplerSlots] = {};
    std::uint32_t renderStates[kLogRenderStates] = {};
    std::uint32_t colourWriteMask = 0xF; // of colour target 0: bit 0 red .. bit 3 alpha
    // Who last wrote each sampled texture earlier in the frame (Core::LastWriter), 0 for nothing.
    std::uint32_t textureWriters[kLogSamplerSlots] = {};
    // Four floats for each register of Core::ReportedConstants, in its order, kept while the
    // per-draw lines are reported; NaN for a register the stage did not have.
    std::vector<float> constants;
    // The hash of the stream 0 vertices read (Core::VertexDigest), kept while the per-draw lines
    // are reported; 0 otherwise.
    std::uint32_t vertexDigest = 0;
    // The vertex shader's float constants (four a register) as the draw found them, kept only
    // while Core::RecordsVertexConstants() (by the Direct3D 9 front end); empty otherwise.
    std::vector<float> vertexConstants;
};

// Calls counted since the last ResetCounters.
struct Counters
{
    std::uint64_t draws = 0;
    std::uint64_t renderStateCalls = 0;
    std::uint64_t samplerStateCalls = 0;
    std::uint64_t textureCalls = 0;
    std::uint64_t constantCalls = 0;
    std::uint64_t constantRegisters = 0;
    std::uint64_t shaderCalls = 0;
    std::uint64_t streamCalls = 0;
    std::uint64_t declarationCalls = 0;
    std::uint64_t targetCalls = 0;
    std::uint64_t scenes = 0;
    std::uint64_t presents = 0;
    std::uint64_t creates = 0;
    // Target and depth clears of the Direct3D 11 front end (the Direct3D 9 one clears by drawing).
    std::uint64_t clears = 0;
    // Every call that reaches a device, for comparing two ways of drawing the same thing.
    std::uint64_t deviceCalls = 0;
};

struct Frame
{
    std::uint64_t number = 0;
    std::vector<DrawRecord> draws;
    Counters counters;
    std::string marker; // the last event marker set, empty for none
    // Texture (or surface container) id -> who last wrote it in this frame (Core::NoteWrite).
    std::unordered_map<std::uint32_t, std::uint32_t> writers;
};

// The bytes of one resource: its subresources (mip levels, face by face) one after the other,
// each with a padded row pitch. Depth formats keep a float per texel and a stencil byte beside.
struct FormatInfo
{
    std::uint32_t bytesPerElement = 0; // bytes of a texel, or of a 4x4 block when block is 4
    std::uint32_t block = 1;
    bool depth = false;
    bool stencil = false;
};

class PixelStore
{
public:
    struct Level
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t pitch = 0; // bytes from one row (of blocks) to the next
        std::uint32_t rows = 0;  // rows of texels, or of blocks
        std::vector<std::uint8_t> bytes;
        std::vector<float> depth;
        std::vector<std::uint8_t> stencil;
    };

    void Init(const FormatInfo& format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
              std::uint32_t faces);
    Level* Get(std::uint32_t face, std::uint32_t level);
    const Level* Get(std::uint32_t face, std::uint32_t level) const;
    std::uint32_t LevelCount() const { return m_levels; }
    const FormatInfo& Format() const { return m_format; }
    // Writes a colour into the texels of rows top..bottom-1, columns left..right-1 of a level (the
    // caller keeps the area inside it). Texels of up to four bytes are all colour, the first
    // `texelSize` bytes of it; wider ones take the four colour bytes first and keep the rest.
    // One row is made and copied to every row.
    static void FillColour(Level& level, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                           std::uint32_t bottom, const std::uint8_t colour[4], std::uint32_t texelSize);
    // The pitch this device reports for a row of `rowBytes`: always beyond the row itself,
    // so that code which assumes tight rows goes wrong visibly.
    static std::uint32_t PaddedPitch(std::uint32_t rowBytes) { return (rowBytes + 64 + 63) & ~63u; }

private:
    FormatInfo m_format;
    std::uint32_t m_levels = 0;
    std::vector<Level> m_data;
};

class Core final
{
public:
    static Core& Get();

    // Back to the state of a fresh process: one adapter with the default modes, no pending
    // failures, counters and log empty, pacing on, Record mode. Live objects are kept.
    void ResetControls();

    // Adapters: front ends read them; tests replace them.
    std::vector<AdapterDesc>& Adapters() { return m_adapters; }
    static AdapterDesc DefaultAdapter();

    // The next Present reports a lost device.
    void LoseDeviceAtNextPresent() { m_loseAtPresent = true; }
    bool TakeLoseRequest();
    // The n-th creation call from now (1 = the next) fails; 0 turns it off.
    void FailNthCreate(std::uint32_t n) { m_failCreateIn = n; }
    // Counts a creation call; true when this one is to fail.
    bool CountCreate();

    void SetPacing(bool on) { m_pacing = on; }
    // While on, a Direct3D 11 staging texture a copy read from answers a map that will not wait
    // with "still drawing" until the next present; off (the default), the device is done at once.
    void SetStagingBusy(bool on) { m_stagingBusy = on; }
    // While on, each recorded draw keeps the vertex shader's float constants it drew with (what a
    // skinned mesh's joints were drawn at, say); off by default.
    void SetRecordVertexConstants(bool on) { m_recordVertexConstants = on; }
    bool RecordsVertexConstants() const { return m_recordVertexConstants; }
    // Called with each frame as it is presented, on the presenting thread, before it becomes
    // Last(): a reader on another thread takes what it needs there. Null stops it.
    using PresentObserver = void (*)(const Frame& frame, void* context);
    void SetPresentObserver(PresentObserver observer, void* context)
    {
        m_presentObserver = observer;
        m_presentContext = context;
    }
    bool StagingBusy() const { return m_stagingBusy; }
    // Advanced at every present: staging textures busy before it are free after it.
    std::uint64_t PresentCount() const { return m_frameNumber; }
    bool Pacing() const { return m_pacing; }
    // Waits for the next tick of a 60 Hz clock, as presenting to a display does.
    void WaitForDisplayTick() const;

    void SetMode(Mode mode) { m_mode = mode; }
    Mode GetMode() const { return m_mode; }
    bool Recording() const { return m_mode == Mode::Record; }

    // Objects: an id (never 0) for each, counted live by type and pool until unregistered.
    std::uint32_t RegisterObject(ObjectType type, std::uint32_t pool);
    void UnregisterObject(std::uint32_t id);
    std::uint32_t LiveCount(ObjectType type) const;
    std::uint32_t LiveCount(ObjectType type, std::uint32_t pool) const;
    // The objects the core keeps a record of: the live ones and those gone in the current frame.
    std::size_t RecordedObjects() const;
    std::uint32_t LiveTotal() const;
    std::string LiveReport() const;
    // What wrote a texture last in the frame: a draw (its index + 1), a clear or a copy; 0 for
    // nothing yet. The front ends note the targets of each draw they record (the depth target
    // when the draw writes depth), their clears and their copies; a draw keeps, for each texture
    // it samples, the writer of the moment.
    static constexpr std::uint32_t kWrittenByClear = 0xFFFFFFFFu;
    static constexpr std::uint32_t kWrittenByCopy = 0xFFFFFFFEu;
    void NoteWrite(std::uint32_t texture, std::uint32_t writer);
    // The writer of the last draw recorded: its targets were written by it.
    void NoteDrawWrites(const std::uint32_t* targets, std::uint32_t targetCount, std::uint32_t depth);
    std::uint32_t LastWriter(std::uint32_t texture) const;
    // Marks a texture made to be drawn into (a render or depth target): the draw report writes
    // "<none" for one a draw samples before anything wrote it in the frame.
    void MarkTarget(std::uint32_t id);
    // A name for an object, as the draw report writes it; empty clears it. What is known of an
    // object that goes (its name, whether it was a target) is kept until the end of the frame,
    // whose report may still write it, and then forgotten.
    void NameObject(std::uint32_t id, const char* name);
    // The object's name as the draw report writes it: its own without spaces, else "#id" ("-" for 0).
    std::string ReportName(std::uint32_t id) const;

    // A call the device refused: recorded, and the front end returns its failure code.
    void Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::vector<std::string> Errors() const;
    void ClearErrors();

    // The frame being recorded, and the last one presented.
    Frame& Current() { return m_current; }
    const Frame& Last() const { return m_last; }
    const Counters& Total() const { return m_total; }
    void ResetCounters();
    // Called by Present: the frame's report line, then a new frame.
    void EndFrame(const char* presentNote);
    // An event marker of the frame being recorded (UTF-16, null: none); the last one is kept.
    // Characters outside ASCII are kept as '?'.
    void SetMarker(const char16_t* text);

    // Front ends open one of these at the top of every device call: two threads inside the
    // device at once are counted as a violation.
    class CallGuard
    {
    public:
        CallGuard();
        ~CallGuard();
        CallGuard(const CallGuard&) = delete;
        CallGuard& operator=(const CallGuard&) = delete;

    private:
        bool m_entered = false;
    };
    std::uint32_t ConcurrencyViolations() const { return m_violations.load(); }

    // Whether the report file (QUILL_STANDIN_REPORT) is open; opened at the first question.
    bool ReportOpen();
    // Whether the report takes a line per draw (QUILL_STANDIN_REPORT_TEXTURES): the front ends
    // then hash the vertices each draw reads.
    bool ReportsDrawLines() { return ReportOpen() && m_reportTextures; }
    // The lowest index and one past the highest of `count` indices of `width` (2 or 4) bytes from
    // index `start`, the indices cut at the end of the `size` bytes; false when none is left.
    static bool IndexSpan(const std::uint8_t* indices, std::size_t size, std::uint32_t width, std::uint32_t start,
                          std::uint32_t count, std::uint32_t& low, std::uint32_t& end);
    // FNV-1a of the bytes of vertices first..end-1 of a stream (`stride` bytes each from
    // `offset`), cut at the end of the `size` bytes.
    static std::uint32_t VertexDigest(const std::uint8_t* bytes, std::size_t size, std::uint32_t offset,
                                      std::uint32_t stride, std::uint64_t first, std::uint64_t end);
    // The shader constant registers each draw line reports (QUILL_STANDIN_REPORT_CONSTANTS).
    struct ReportedConstant
    {
        bool pixel = false;
        std::uint32_t reg = 0;
    };
    const std::vector<ReportedConstant>& ReportedConstants()
    {
        (void)ReportOpen();
        return m_reportConstants;
    }
    // The four floats of register `reg` of `count` registers at `values` (null: none) into the
    // back of `out`, NaN when the register is past them.
    static void AppendConstant(std::vector<float>& out, const float* values, std::size_t count, std::uint32_t reg);
    // Devices alive; the last one to go writes the live-object report.
    void DeviceCreated() { ++m_devices; }
    void DeviceDestroyed();

private:
    Core();
    void AddCounters(const Counters& counters);

    mutable std::mutex m_lock;
    std::vector<AdapterDesc> m_adapters;
    bool m_loseAtPresent = false;
    std::uint32_t m_failCreateIn = 0;
    bool m_stagingBusy = false;
    bool m_recordVertexConstants = false;
    PresentObserver m_presentObserver = nullptr;
    void* m_presentContext = nullptr;
    bool m_pacing = true;
    Mode m_mode = Mode::Record;

    struct LiveObject
    {
        ObjectType type = ObjectType::Count;
        std::uint32_t pool = kPoolNone;
        bool alive = false;
        bool target = false;
        std::string name;
    };
    // The live objects and those gone since the last frame ended, by id.
    std::unordered_map<std::uint32_t, LiveObject> m_objects;
    std::uint32_t m_lastId = 0;
    std::vector<std::uint32_t> m_gone; // since the last frame ended
    std::uint32_t m_live[std::size_t(ObjectType::Count)][kPoolCount] = {};

    std::vector<std::string> m_errors;
    Frame m_current;
    Frame m_last;
    Counters m_total;
    std::uint64_t m_frameNumber = 0;

    std::atomic<std::thread::id> m_inside{};
    std::atomic<std::uint32_t> m_depth{0};
    std::atomic<std::uint32_t> m_violations{0};

    bool m_reportChecked = false;
    int m_reportFd = -1;
    std::int64_t m_reportOpenedNs = 0; // the monotonic clock when the report was opened
    bool m_reportViewports = false;    // labels carry their draws' viewport size
    bool m_reportTextures = false;     // a line per draw names its sampled textures
    std::vector<ReportedConstant> m_reportConstants;
    // The frame's draw lines onto the back of `text`.
    void AppendDrawLines(std::string& text) const;
    // `text` onto the end of the report, whole.
    void AppendToReport(const std::string& text) const;
    bool IsTarget(std::uint32_t id) const;
    std::uint32_t m_devices = 0;
};

// Inline: every device call asks for the core, most of them more than once.
inline Core& Core::Get()
{
    static Core s_core;
    return s_core;
}
} // namespace Gfx
