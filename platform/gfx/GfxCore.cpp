/*
 * Keeps the books of a software graphics layer: the texel storage behind textures and surfaces,
 * and a recorder of objects, draws, counters and refused calls. Calls made during a frame add to
 * m_current; EndFrame numbers it, reports it if QUILL_STANDIN_REPORT names a file, adds its
 * counters to the totals, shows it to the observer and moves it to m_last. Objects get an id from
 * RegisterObject, and draw records refer to them by that id, so a record outlives its object until
 * the frame is reported. m_lock covers the object table, the live counts and the error list.
 * CallGuard watches for two threads being inside the device at once.
 */
#include "platform/gfx/GfxCore.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <utility>

namespace Gfx
{
namespace
{
// How many CallGuards are open on this thread; only the outermost one claims the device and counts
// a call.
thread_local std::uint32_t t_callDepth = 0;

// Indexed by the value of ObjectType, so the order must follow the enumeration and a new type
// needs its name at the same position.
const char* const kTypeNames[] = {"Device",      "Surface",     "Texture",      "CubeTexture", "VertexBuffer",
                                  "IndexBuffer", "Declaration", "VertexShader", "PixelShader", "Query",
                                  "Factory",     "Adapter",     "Output",       "SwapChain",   "DeviceContext",
                                  "View",        "Buffer",      "State",        "InputLayout", "Annotation"};
const char* const kPoolNames[] = {"default", "managed", "system", "scratch", "none"};

// The monotonic clock does not jump when the wall clock is set, and it is the clock
// WaitForDisplayTick sleeps on, so its times can serve as deadlines there.
std::int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// "vc7,pc0": a stage's letter, 'c' and a register number each; a word of any other form is
// named on stderr and left out.
std::vector<Core::ReportedConstant> ParseReportedConstants(const char* list)
{
    std::vector<Core::ReportedConstant> out;
    const std::string text = list ? list : "";
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find(',', start);
        // The last word has no comma after it and runs to the end of the text. For "vc7,pc0" the
        // words end at 3 and 7, and start moves to 4 and then 8, which ends the loop.
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        const bool staged = word.size() > 2 && (word[0] == 'v' || word[0] == 'p') && word[1] == 'c';
        // Fewer than 8 characters leaves at most five digits, so the number read below is at most
        // 99999 and fits 32 bits.
        const bool digits = staged && word.find_first_not_of("0123456789", 2) == std::string::npos && word.size() < 8;
        if (!digits)
        {
            std::fprintf(stderr, "QUILL_STANDIN_REPORT_CONSTANTS: \"%s\" is no register (vc7, pc0)\n", word.c_str());
            continue;
        }
        out.push_back({word[0] == 'p', std::uint32_t(std::strtoul(word.c_str() + 2, nullptr, 10))});
    }
    return out;
}
} // namespace

const char* ObjectTypeName(ObjectType type)
{
    return type < ObjectType::Count ? kTypeNames[std::size_t(type)] : "?";
}

// Fills the half-open rectangle [left, right) x [top, bottom) with a colour already encoded as
// texel bytes. An empty rectangle does nothing. The caller keeps the rectangle inside the level,
// as nothing here clips it.
void PixelStore::FillColour(Level& level, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                            std::uint32_t bottom, const std::uint8_t colour[4], std::uint32_t texelSize)
{
    if (left >= right || top >= bottom || texelSize == 0)
        return;
    const std::size_t width = right - left;
    // The colour has only four bytes, so a wider texel cannot take the row path below, which reads
    // texelSize bytes from it. Here four bytes go to the start of each texel and its other bytes
    // keep what they held.
    if (texelSize > 4)
    {
        for (std::uint32_t y = top; y < bottom; ++y)
        {
            std::uint8_t* texel = level.bytes.data() + std::size_t(y) * level.pitch + std::size_t(left) * texelSize;
            for (std::size_t x = 0; x < width; ++x, texel += texelSize)
                std::memcpy(texel, colour, 4);
        }
        return;
    }
    // One row is built once and copied to every line: three texels of two bytes make a 6-byte row.
    // Bytes between the row's end and the pitch are not touched.
    std::vector<std::uint8_t> row(width * texelSize);
    for (std::size_t x = 0; x < width; ++x)
        std::memcpy(row.data() + x * texelSize, colour, texelSize);
    for (std::uint32_t y = top; y < bottom; ++y)
        std::memcpy(level.bytes.data() + std::size_t(y) * level.pitch + std::size_t(left) * texelSize, row.data(),
                    row.size());
}

// Levels lie face by face: with three levels, level 2 of face 1 is entry 1 * 3 + 2 = 5. A second
// Init drops the old contents, so pointers from an earlier Get no longer hold.
void PixelStore::Init(const FormatInfo& format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                      std::uint32_t faces)
{
    m_format = format;
    m_levels = levels;
    m_data.clear();
    m_data.resize(std::size_t(levels) * faces);
    for (std::uint32_t face = 0; face < faces; ++face)
        for (std::uint32_t level = 0; level < levels; ++level)
        {
            Level& out = m_data[std::size_t(face) * levels + level];
            // Each level halves the size, rounding down but never below 1: 8 x 2 with four levels
            // gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
            out.width = width >> level ? width >> level : 1;
            out.height = height >> level ? height >> level : 1;
            // Rounded up to whole blocks: a width of 10 with 4-texel blocks takes (10 + 3) / 4 = 3
            // columns. With a block of 1 this is the width itself.
            const std::uint32_t columns = (out.width + format.block - 1) / format.block;
            out.rows = (out.height + format.block - 1) / format.block;
            if (format.depth)
            {
                // Depth levels keep one float and one stencil value per texel, tightly packed, and
                // leave bytes empty. They start at depth 1 and stencil 0; the pitch counts the
                // depth floats alone.
                out.pitch = out.width * 4;
                out.depth.assign(std::size_t(out.width) * out.height, 1.0f);
                out.stencil.assign(std::size_t(out.width) * out.height, 0);
            }
            else
            {
                out.pitch = PaddedPitch(columns * format.bytesPerElement);
                out.bytes.assign(std::size_t(out.pitch) * out.rows, 0);
            }
        }
}

PixelStore::Level* PixelStore::Get(std::uint32_t face, std::uint32_t level)
{
    // Both checks are needed. With three levels, level 3 of face 0 would give index 3, which is
    // level 0 of face 1, so the level is checked on its own; the index check catches a face that
    // is too high and a store without Init.
    const std::size_t index = std::size_t(face) * m_levels + level;
    return level < m_levels && index < m_data.size() ? &m_data[index] : nullptr;
}

const PixelStore::Level* PixelStore::Get(std::uint32_t face, std::uint32_t level) const
{
    return const_cast<PixelStore*>(this)->Get(face, level);
}

Core::Core()
{
    m_adapters.push_back(DefaultAdapter());
}

AdapterDesc Core::DefaultAdapter()
{
    AdapterDesc adapter;
    // 1920 x 1080 is listed twice with different last values, so width and height alone do not
    // pick out one mode.
    adapter.modes = {{640, 480, 60},  {800, 600, 60},  {1024, 768, 60},  {1280, 720, 60},
                     {1280, 800, 60}, {1600, 900, 60}, {1920, 1080, 60}, {1920, 1080, 120}};
    return adapter;
}

// Puts the controls, the error list and the frame records back to a fixed state. The object table,
// live counts, ids, frame number and report settings are left alone, so objects still alive stay
// counted and frame numbers run on.
void Core::ResetControls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_adapters.assign(1, DefaultAdapter());
    m_loseAtPresent = false;
    m_failCreateIn = 0;
    m_pacing = true;
    m_stagingBusy = false;
    m_recordVertexConstants = false;
    m_presentObserver = nullptr;
    m_presentContext = nullptr;
    m_mode = Mode::Record;
    m_errors.clear();
    m_current = Frame{};
    m_last = Frame{};
    m_total = Counters{};
    m_violations = 0;
}

// One request gives one true: reading it clears it.
bool Core::TakeLoseRequest()
{
    const bool lose = m_loseAtPresent;
    m_loseAtPresent = false;
    return lose;
}

// Returns true for the creation that is to fail. With m_failCreateIn at 3 the calls return false,
// false, true, and the count is then 0, which means no failure is pending. The creation is counted
// whatever the answer.
bool Core::CountCreate()
{
    ++m_current.counters.creates;
    if (m_failCreateIn == 0)
        return false;
    return --m_failCreateIn == 0;
}

void Core::WaitForDisplayTick() const
{
    if (!m_pacing)
        return;
    constexpr std::int64_t kTick = 1000000000 / 60;
    const std::int64_t ns = MonotonicNanoseconds();
    // The next multiple of the tick strictly after now: at 40000000 ns, with a tick of 16666666,
    // that is 3 * 16666666 = 49999998. Ticks lie on a grid fixed to the clock, so the time a frame
    // takes does not shift later ticks.
    const std::int64_t next = (ns / kTick + 1) * kTick;
    timespec until{};
    until.tv_sec = time_t(next / 1000000000);
    until.tv_nsec = long(next % 1000000000);
    // The deadline is absolute, so a sleep broken by a signal can be started again without waiting
    // any longer in total.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0)
    {
    }
}

std::uint32_t Core::RegisterObject(ObjectType type, std::uint32_t pool)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The pool indexes m_live and kPoolNames, so a number out of range is filed under kPoolNone.
    if (pool >= kPoolCount)
        pool = kPoolNone;
    // Counted up before use, because 0 means "no object" to NoteWrite and ReportName.
    const std::uint32_t id = ++m_lastId;
    m_objects.emplace(id, LiveObject{type, pool, true, false, {}});
    ++m_live[std::size_t(type)][pool];
    return id;
}

// The record is only marked dead and queued in m_gone; EndFrame erases it after the report, which
// may still need its name for this frame's draws. The alive flag makes a second call for the same
// id harmless to the live count.
void Core::UnregisterObject(std::uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_objects.find(id);
    if (found == m_objects.end() || !found->second.alive)
        return;
    LiveObject& object = found->second;
    object.alive = false;
    --m_live[std::size_t(object.type)][object.pool];
    m_gone.push_back(id);
}

std::uint32_t Core::LiveCount(ObjectType type) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::uint32_t count = 0;
    for (std::uint32_t pool = 0; pool < kPoolCount; ++pool)
        count += m_live[std::size_t(type)][pool];
    return count;
}

std::uint32_t Core::LiveCount(ObjectType type, std::uint32_t pool) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return pool < kPoolCount ? m_live[std::size_t(type)][pool] : 0;
}

// Includes objects already unregistered whose records wait for the next EndFrame, so it can exceed
// LiveTotal.
std::size_t Core::RecordedObjects() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_objects.size();
}

// Must not take m_lock itself: LiveCount takes it for each type, and a std::mutex cannot be locked
// twice by one thread. The sum is therefore no single snapshot if other threads create or free
// objects meanwhile.
std::uint32_t Core::LiveTotal() const
{
    std::uint32_t count = 0;
    for (std::size_t type = 0; type < std::size_t(ObjectType::Count); ++type)
        count += LiveCount(ObjectType(type));
    return count;
}

// Reads m_live directly, as LiveCount would lock m_lock again. The result looks like "live
// objects: Surface/default=1 Texture/managed=3", with empty pairs left out.
std::string Core::LiveReport() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string out = "live objects:";
    std::uint32_t total = 0;
    for (std::size_t type = 0; type < std::size_t(ObjectType::Count); ++type)
        for (std::uint32_t pool = 0; pool < kPoolCount; ++pool)
            if (m_live[type][pool])
            {
                char item[96];
                std::snprintf(item, sizeof(item), " %s/%s=%u", kTypeNames[type], kPoolNames[pool], m_live[type][pool]);
                out += item;
                total += m_live[type][pool];
            }
    if (total == 0)
        out += " none";
    return out;
}

// A later write replaces an earlier one, so the map holds the last writer in the frame. Id 0 means
// no texture is bound there and is skipped.
void Core::NoteWrite(std::uint32_t texture, std::uint32_t writer)
{
    if (texture != 0)
        m_current.writers[texture] = writer;
}

void Core::NoteDrawWrites(const std::uint32_t* targets, std::uint32_t targetCount, std::uint32_t depth)
{
    // Writers are numbered from 1, leaving 0 for "nothing yet". The draw's own record must already
    // be in m_current.draws: after the first draw is appended the size is 1, and AppendDrawLines
    // finds it at draws[1 - 1].
    const std::uint32_t writer = std::uint32_t(m_current.draws.size());
    for (std::uint32_t i = 0; i < targetCount; ++i)
        NoteWrite(targets[i], writer);
    NoteWrite(depth, writer);
}

std::uint32_t Core::LastWriter(std::uint32_t texture) const
{
    const auto found = m_current.writers.find(texture);
    return found == m_current.writers.end() ? 0u : found->second;
}

// The mark lets AppendDrawLines tell a target nobody has written this frame from an ordinary
// texture, which gets no writer note. An unknown id is ignored.
void Core::MarkTarget(std::uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_objects.find(id);
    if (found != m_objects.end())
        found->second.target = true;
}

void Core::NameObject(std::uint32_t id, const char* name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_objects.find(id);
    if (found == m_objects.end())
        return;
    std::string& kept = found->second.name;
    kept = name ? name : "";
    // Fields in a report line are separated by spaces, so a name must not contain one. A null or
    // empty name makes ReportName fall back to the id.
    for (char& c : kept)
        c = c == ' ' ? '_' : c;
}

bool Core::IsTarget(std::uint32_t id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_objects.find(id);
    return found != m_objects.end() && found->second.target;
}

// Gives "-" for id 0, the name if one was set, and otherwise the id, as in "#12". It takes m_lock,
// so it must not be called with that lock held.
std::string Core::ReportName(std::uint32_t id) const
{
    if (id == 0)
        return "-";
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_objects.find(id);
        if (found != m_objects.end() && !found->second.name.empty())
            return found->second.name;
    }
    return "#" + std::to_string(id);
}

// The message is formatted before the lock is taken, so the lock covers only the append. Text
// beyond 511 characters is cut off.
void Core::Refuse(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(m_lock);
    m_errors.emplace_back(text);
}

// Returns a copy, since the list may change as soon as the lock is released.
std::vector<std::string> Core::Errors() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_errors;
}

void Core::ClearErrors()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_errors.clear();
}

// Adds field by field, so a new counter needs a line here or its total stays at zero.
void Core::AddCounters(const Counters& c)
{
    m_total.draws += c.draws;
    m_total.renderStateCalls += c.renderStateCalls;
    m_total.samplerStateCalls += c.samplerStateCalls;
    m_total.textureCalls += c.textureCalls;
    m_total.constantCalls += c.constantCalls;
    m_total.constantRegisters += c.constantRegisters;
    m_total.shaderCalls += c.shaderCalls;
    m_total.streamCalls += c.streamCalls;
    m_total.declarationCalls += c.declarationCalls;
    m_total.targetCalls += c.targetCalls;
    m_total.scenes += c.scenes;
    m_total.presents += c.presents;
    m_total.creates += c.creates;
    m_total.clears += c.clears;
    m_total.deviceCalls += c.deviceCalls;
}

// Clears the counters only; the draws and writers already recorded for the current frame stay.
void Core::ResetCounters()
{
    m_current.counters = Counters{};
    m_total = Counters{};
}

// The order matters: the report reads m_current and object names, so it comes before the move and
// the erasing. m_lock is taken only at the end, because ReportName and IsTarget lock it
// themselves, and the observer runs without it held.
void Core::EndFrame(const char* presentNote)
{
    m_current.number = m_frameNumber++;
    if (ReportOpen())
    {
        // Draws by label, in the order each label first drew, how many of them sampled a
        // texture in a pixel stage and how many read their indices from a dynamic index buffer.
        struct LabelCount
        {
            std::string label;
            std::uint32_t draws = 0;
            std::uint32_t textured = 0;
            std::uint32_t dynamicIndices = 0;
        };
        std::vector<LabelCount> byLabel;
        for (const DrawRecord& draw : m_current.draws)
        {
            std::string label = draw.pixelLabel.empty() ? draw.vertexLabel : draw.pixelLabel;
            // The size becomes part of the key, so one label drawn at two viewport sizes gives two
            // entries, such as "sky@640x480" and "sky@320x240".
            if (m_reportViewports)
                label += "@" + std::to_string(draw.viewport[2]) + "x" + std::to_string(draw.viewport[3]);
            bool textured = false;
            // Slots below kLogPixelSamplers are the pixel stages; a texture bound only to a vertex
            // stage does not make the draw count as textured.
            for (std::uint32_t stage = 0; stage < kLogPixelSamplers; ++stage)
                textured = textured || draw.textures[stage] != 0;
            LabelCount* found = nullptr;
            for (LabelCount& entry : byLabel)
                if (entry.label == label)
                {
                    found = &entry;
                    break;
                }
            if (!found)
            {
                byLabel.push_back(LabelCount{label});
                // Taken after the push, which may move the entries; the pointer is used only for
                // this draw and looked up afresh for the next.
                found = &byLabel.back();
            }
            ++found->draws;
            found->textured += textured ? 1 : 0;
            found->dynamicIndices += draw.dynamicIndices ? 1 : 0;
        }
        std::string marker;
        if (!m_current.marker.empty())
        {
            marker = "#" + m_current.marker;
            for (char& c : marker)
                c = c == ' ' ? '_' : c;
        }
        const long long presentedMs = (MonotonicNanoseconds() - m_reportOpenedNs) / 1000000;
        // "passes" is the number of different labels, while "draws" comes from the frame's counter
        // rather than from the draw records.
        std::string text = "frame " + std::to_string(m_current.number) + marker + " at " +
                           std::to_string(presentedMs) + " ms passes " + std::to_string(byLabel.size()) +
                           " draws " + std::to_string(m_current.counters.draws);
        for (const LabelCount& entry : byLabel)
        {
            text += " [" + (entry.label.empty() ? std::string("-") : entry.label) + "]x" + std::to_string(entry.draws) +
                    " t" + std::to_string(entry.textured);
            if (entry.dynamicIndices)
                text += " d" + std::to_string(entry.dynamicIndices);
        }
        if (m_current.counters.clears)
            text += " clears " + std::to_string(m_current.counters.clears);
        text += std::string(" present ") + presentNote + "\n";
        if (m_reportTextures)
            AppendDrawLines(text);
        AppendToReport(text);
    }
    AddCounters(m_current.counters);
    if (m_presentObserver != nullptr)
        m_presentObserver(m_current, m_presentContext);
    m_last = std::move(m_current);
    // A move leaves plain numbers such as the counters as they were, so the new frame has to be
    // started explicitly.
    m_current = Frame{};
    // Ids are never reused, so an object gone before this report was written is looked up no
    // more: without this a long run would keep a record of every texture and mesh it ever loaded.
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::uint32_t id : m_gone)
        m_objects.erase(id);
    m_gone.clear();
}

namespace
{
// How a draw's primitives were given: "i" when indexed, the kind (both front ends number them
// alike: 1 points, 2 line list, 3 line strip, 4 triangle list, 5 triangle strip) and the number of
// vertices or indices read: "istrip4" for a quad of four indices, "list3" for one triangle.
std::string PrimitiveName(const DrawRecord& draw)
{
    struct Kind
    {
        const char* name;
        std::uint32_t perPrimitive, extra;
    };
    static const Kind kKinds[] = {{"?", 0, 0},         {"points", 1, 0}, {"lines", 2, 0},
                                  {"linestrip", 1, 1}, {"list", 3, 0},   {"strip", 1, 2}};
    // A type outside the table uses entry 0 and prints as "?0", whatever the primitive count.
    const Kind& kind = draw.primitiveType < std::size(kKinds) ? kKinds[draw.primitiveType] : kKinds[0];
    // Strips share vertices, so they add a fixed few: three lines in a strip read 1 * 3 + 1 = 4,
    // two triangles in a strip 1 * 2 + 2 = 4, and two triangles in a list 3 * 2 = 6.
    const std::uint32_t elements = kind.perPrimitive * draw.primitiveCount + (kind.perPrimitive ? kind.extra : 0);
    return std::string(draw.indexed ? "i" : "") + kind.name + std::to_string(elements);
}
} // namespace

void Core::AppendDrawLines(std::string& text) const
{
    // One entry per sampler slot that holds a texture; its stage and slot, then the texture and,
    // after '<', what wrote it last earlier in the frame ("none" for a target nothing wrote yet).
    auto sampled = [this](std::string& line, std::uint32_t slot, std::uint32_t texture, std::uint32_t writer) {
        // Pixel slots come first and vertex slots follow, so slot kLogPixelSamplers is printed as
        // vs0.
        const bool pixel = slot < kLogPixelSamplers;
        line += pixel ? " ps" : " vs";
        line += std::to_string(pixel ? slot : slot - kLogPixelSamplers);
        line += '=';
        line += ReportName(texture);
        // Clear and copy are special values in the same number as the draws, so they are tested
        // first. Any other nonzero writer is a draw counted from 1: writer 3 is draws[2].
        if (writer == kWrittenByClear)
            line += "<clear";
        else if (writer == kWrittenByCopy)
            line += "<copy";
        else if (writer != 0 && writer <= m_current.draws.size())
        {
            const DrawRecord& by = m_current.draws[writer - 1];
            const std::string& label = by.pixelLabel.empty() ? by.vertexLabel : by.pixelLabel;
            line += '<';
            line += label.empty() ? "-" : label;
        }
        else if (IsTarget(texture))
            line += "<none";
    };
    std::uint32_t index = 0;
    for (const DrawRecord& draw : m_current.draws)
    {
        const std::string& label = draw.pixelLabel.empty() ? draw.vertexLabel : draw.pixelLabel;
        std::string line = "draw " + std::to_string(index++) + " [" + (label.empty() ? "-" : label) + "] vb=" +
                           ReportName(draw.streams[0].object) + " rt=" + ReportName(draw.targets[0]);
        // 0xF is all four channels, the usual case, and is left out; other masks are printed in
        // decimal.
        if (draw.colourWriteMask != 0xF)
            line += " cw=" + std::to_string(draw.colourWriteMask);
        if (draw.dynamicIndices)
            line += " dyn";
        for (std::uint32_t slot = 0; slot < kLogSamplerSlots; ++slot)
            if (draw.textures[slot] != 0)
                sampled(line, slot, draw.textures[slot], draw.textureWriters[slot]);
        // Each reported register takes four floats, in the order of m_reportConstants. A draw
        // holding 8 floats while three registers are asked for prints two, so nothing is read past
        // its end.
        const std::size_t reported = std::min(draw.constants.size() / 4, m_reportConstants.size());
        for (std::size_t i = 0; i < reported; ++i)
        {
            const ReportedConstant& which = m_reportConstants[i];
            line += (which.pixel ? " pc" : " vc") + std::to_string(which.reg) + "=";
            const float* value = &draw.constants[4 * i];
            // AppendConstant stores NaN for a register that was not available; the first component
            // is enough to tell, and the value is printed as "-".
            if (std::isnan(value[0]))
            {
                line += '-';
                continue;
            }
            // A float printed with %g takes at most 12 characters, so four with their commas need
            // 51 and the end mark.
            char number[80];
            std::snprintf(number, sizeof(number), "%g,%g,%g,%g", double(value[0]), double(value[1]),
                          double(value[2]), double(value[3]));
            line += number;
        }
        if (draw.streams[0].object)
        {
            char digest[16];
            std::snprintf(digest, sizeof(digest), " vh=%08x", draw.vertexDigest);
            line += digest;
        }
        line += " prim=" + PrimitiveName(draw);
        line += '\n';
        text += line;
    }
}

// count is in registers, not floats: register 2 is values[8] to values[11]. Four floats are added
// in either case, because the reader finds entry i at 4 * i and a skipped one would shift all that
// follow.
void Core::AppendConstant(std::vector<float>& out, const float* values, std::size_t count, std::uint32_t reg)
{
    const bool held = values && reg < count;
    for (std::uint32_t i = 0; i < 4; ++i)
        out.push_back(held ? values[4 * std::size_t(reg) + i] : std::numeric_limits<float>::quiet_NaN());
}

// Finds the half-open range of vertices a run of indices uses: 4, 7, 5 gives low 4 and end 8.
// False means no index could be read, and low and end are then left as they were.
bool Core::IndexSpan(const std::uint8_t* indices, std::size_t size, std::uint32_t width, std::uint32_t start,
                     std::uint32_t count, std::uint32_t& low, std::uint32_t& end)
{
    if (!indices || (width != 2 && width != 4))
        return false;
    const std::uint64_t available = size / width;
    // Added in 64 bits so that start + count cannot wrap, then cut to the indices the buffer
    // really holds. A start past the end leaves the loop nothing to do.
    const std::uint64_t stop = std::min<std::uint64_t>(std::uint64_t(start) + count, available);
    bool any = false;
    for (std::uint64_t i = start; i < stop; ++i)
    {
        // Cleared first because a 16-bit index fills only two of the four bytes. memcpy also
        // allows a buffer that is not aligned for the index type.
        std::uint32_t index = 0;
        std::memcpy(&index, indices + i * width, width);
        if (!any || index < low)
            low = index;
        if (!any || index + 1 > end)
            end = index + 1;
        any = true;
    }
    return any;
}

// A 32-bit FNV-1a hash over the bytes of vertices first up to, but not including, end. It covers
// the full stride, including bytes no attribute uses. Without data, a stride or a range it returns
// the starting value.
std::uint32_t Core::VertexDigest(const std::uint8_t* bytes, std::size_t size, std::uint32_t offset,
                                 std::uint32_t stride, std::uint64_t first, std::uint64_t end)
{
    std::uint32_t hash = 2166136261u;
    if (!bytes || stride == 0 || end <= first)
        return hash;
    // Both ends are cut to the buffer size: offset 16, stride 12 and vertices 2 to 4 give bytes 40
    // to 64, or 40 to 50 in a 50-byte buffer.
    const std::uint64_t from = std::min<std::uint64_t>(offset + first * stride, size);
    const std::uint64_t to = std::min<std::uint64_t>(offset + end * stride, size);
    for (std::uint64_t i = from; i < to; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

void Core::SetMarker(const char16_t* text)
{
    std::string marker;
    for (const char16_t* c = text; c && *c; ++c)
        marker.push_back(*c < 0x80 ? char(*c) : '?');
    m_current.marker = std::move(marker);
}

Core::CallGuard::CallGuard()
{
    if (t_callDepth++ != 0)
        return;
    Core& core = Core::Get();
    // A default thread id stands for "nobody inside". The exchange succeeds only from that state;
    // if another thread holds it, the call is counted as a violation but still goes ahead.
    std::thread::id none{};
    // Acquire and release suffice: the guard only has to see another thread inside.
    if (core.m_inside.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acquire))
        m_entered = true;
    else
        ++core.m_violations;
    // Counted once per outermost call, so device methods that call each other add one, not
    // several.
    ++core.m_current.counters.deviceCalls;
}

Core::CallGuard::~CallGuard()
{
    --t_callDepth;
    // Only the guard that made the claim gives it up; a nested guard, or one that met another
    // thread, must not clear the holder's id.
    if (m_entered)
        Core::Get().m_inside.store(std::thread::id{}, std::memory_order_release);
}

bool Core::ReportOpen()
{
    if (!m_reportChecked)
    {
        // Set before anything can fail, so the environment is read and a failed open reported only
        // once; later calls just test the descriptor.
        m_reportChecked = true;
        const char* path = std::getenv("QUILL_STANDIN_REPORT");
        // Appended, never truncated: the sound kit's, the Flash kit's and the platform service's
        // stand-ins write their lines to the same file, and a writer at its own offset would
        // overwrite them.
        if (path && *path)
        {
            const char* viewports = std::getenv("QUILL_STANDIN_REPORT_VIEWPORTS");
            // Unset, empty and exactly "0" mean off; any other text turns the option on.
            m_reportViewports = viewports && *viewports && std::strcmp(viewports, "0") != 0;
            const char* textures = std::getenv("QUILL_STANDIN_REPORT_TEXTURES");
            m_reportTextures = textures && *textures && std::strcmp(textures, "0") != 0;
            m_reportConstants = ParseReportedConstants(std::getenv("QUILL_STANDIN_REPORT_CONSTANTS"));
            // Zero point of the "at ... ms" times: the first ReportOpen call, not the start of the
            // process.
            m_reportOpenedNs = MonotonicNanoseconds();
            m_reportFd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (m_reportFd < 0)
                std::fprintf(stderr, "QUILL_STANDIN_REPORT: cannot open \"%s\" (%s); no frames are reported\n", path,
                             std::strerror(errno));
        }
    }
    return m_reportFd >= 0;
}

void Core::AppendToReport(const std::string& text) const
{
    // One write for the whole block: the other stand-ins append their lines from other threads,
    // and a block handed over in pieces (as a buffered stream flushes a full buffer) could take
    // one of their lines in the middle of one of its own. A regular file's appending write is
    // not split; a write cut short by a signal goes on from where it stopped.
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t wrote = write(m_reportFd, text.data() + written, text.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        // Any error but an interruption, or a write that takes nothing, gives up on the rest of
        // the block instead of looping for ever.
        if (wrote <= 0)
            return;
        written += std::size_t(wrote);
    }
}

void Core::DeviceDestroyed()
{
    // Only the last device to go writes the exit line; with two devices the first call just lowers
    // the count. The zero test keeps an extra call from wrapping the count.
    if (m_devices == 0 || --m_devices != 0)
        return;
    // The device's own objects are gone by now; anything left was leaked by its users.
    if (ReportOpen())
        AppendToReport("exit " + LiveReport() + "\n");
}
} // namespace Gfx
