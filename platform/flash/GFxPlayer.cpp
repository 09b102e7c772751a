/*
 * Loads movies, plays their frames and draws them through a renderer, while keeping a record of
 * what happened. The loader reads and parses a file into a definition, which takes a copy of the
 * loader's states and creates views. A view advances its frame by elapsed time, sends frame and
 * key commands to the handler found in those states, and draws the items in order on each display.
 * Variables set on a view are stored by path, and changed values can be appended to a report file.
 * Handlers may release the view that calls them, so the command path tracks whether the view still
 * has an owner.
 */
#include "platform/flash/GFxPlayer.h"

#include <cmath>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The kit viewport's flag that makes its scissor rectangle apply.
constexpr unsigned kViewportScissor = 4;
// Part of a path that makes ReadMovie fail; while it is empty no movie is made to fail.
GString s_failingMovie;
// Raised and lowered by the view's constructor and destructor, so a count that stays above zero
// shows a reference that was not released.
int s_liveViews = 0;
// Raised in CreateMovie but lowered in the definition's destructor, so any other place that
// creates a definition must raise it too.
int s_liveDefs = 0;

GArray<GString>& KitImages()
{
    // Built on the first call, so the list is ready even if code in another static initializer
    // uses it.
    static GArray<GString> s_images;
    return s_images;
}

// The newest entries of a view's record that a test may read back; a view shown for hours would
// otherwise keep a line for every frame it advanced and displayed.
constexpr size_t kRecordLimit = 4096;

// Makes room for one more entry: at the limit the older half goes.
template <class T>
void MakeRoom(GArray<T>& record)
{
    // Dropping half at once keeps the moving of entries rare: a record of 4096 falls to 2048 and
    // then takes 2048 more before the next erase.
    if (record.size() >= kRecordLimit)
        record.erase(record.begin(), record.begin() + std::ptrdiff_t(kRecordLimit / 2));
}

// Takes the lead byte's payload bits, then shifts in six bits for each continuation byte. E2 82 AC
// gives 2, then 82, then 20AC, all in hex.
GWString WidenUtf8(const char* text)
{
    // Movie texts are ASCII or UTF-8; code points above U+FFFF become surrogate pairs.
    GWString out;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0)
    {
        unsigned code = *at++;
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        // Clears the length marker from the lead byte: the mask is 1F, 0F or 07 for one, two or
        // three following bytes.
        if (extra > 0)
            code &= 0x3Fu >> extra;
        // Stops at the first byte that is not a continuation. The terminating zero is not one
        // either, so a sequence cut short cannot run past the end of the text.
        for (; extra > 0 && (*at & 0xC0) == 0x80; --extra)
            code = (code << 6) | (*at++ & 0x3Fu);
        if (code >= 0x10000)
        {
            // For code point 1F600 the remainder is F600, which gives the pair D83D DE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

// Values of different types differ even if they would print alike, such as the number 1 and the
// string "1". Two nulls are equal.
bool SameValue(const GFxValue& a, const GFxValue& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type)
    {
    case GFxValue::VT_Boolean:
        return a.boolean == b.boolean;
    case GFxValue::VT_Number:
        return a.number == b.number;
    case GFxValue::VT_String:
        return a.string == b.string;
    case GFxValue::VT_WString:
        return a.wide == b.wide;
    case GFxValue::VT_Null:
        break;
    }
    return true;
}

void AppendUtf8(std::string& out, const GWString& wide)
{
    for (size_t i = 0; i < wide.size(); ++i)
    {
        uint32_t code = wide[i];
        // Joins a high and a low surrogate into one code point and steps over the second unit:
        // D83D DE00 becomes 1F600 again and is written as four bytes.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(wide[++i]) - 0xDC00);
        if (code < 0x80)
            out += char(code);
        else if (code < 0x800)
        {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        else
        {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
}

// The environment is read once, at the first call, so a later change of the variable has no
// effect. An empty value counts as unset.
const char* ReportPath()
{
    static const char* const s_path = std::getenv("QUILL_STANDIN_REPORT");
    return s_path != nullptr && s_path[0] != '\0' ? s_path : nullptr;
}

// The movie's name in the report: its file's title ("Data/UI/HUD/Opt/HUD.gfx" is "HUD").
std::string MovieTitle(const char* url)
{
    std::string title(url != nullptr ? url : "");
    const size_t slash = title.find_last_of("/\\");
    if (slash != std::string::npos)
        title.erase(0, slash + 1);
    // Only the last extension goes, so "HUD.en.gfx" becomes "HUD.en". A name that starts with its
    // only dot is kept whole.
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        title.erase(dot);
    return title;
}

// Appends "flash <movie> <name>=<value>" (an array element's name is "path[index]") when the value
// changed and the report is wanted.
void ReportChange(const GFxMovieDef* def, const GString& path, int index, const GFxValue& before,
                  const GFxValue& after)
{
    // Must run before the new value is stored, since it compares the two. A negative index marks a
    // plain variable; index 2 of "items" set to 5 in HUD.gfx gives "flash HUD items[2]=5".
    const char* report = ReportPath();
    if (report == nullptr || SameValue(before, after))
        return;
    std::string line = "flash " + MovieTitle(def != nullptr ? def->GetFileURL() : "") + " " + path.c_str();
    if (index >= 0)
        line += "[" + std::to_string(index) + "]";
    line += '=';
    char number[32];
    switch (after.type)
    {
    case GFxValue::VT_Boolean:
        line += after.boolean ? "true" : "false";
        break;
    case GFxValue::VT_Number:
        // Six significant digits are written, so 1234567 appears as 1.23457e+06, and two close
        // numbers may give the same text.
        std::snprintf(number, sizeof(number), "%g", after.number);
        line += number;
        break;
    case GFxValue::VT_String:
        line += after.string.c_str();
        break;
    case GFxValue::VT_WString:
        AppendUtf8(line, after.wide);
        break;
    case GFxValue::VT_Null:
        line += "null";
        break;
    }
    // Opening and closing for each line puts it in the file at once, and appending keeps the lines
    // already there. If the file can't be opened, the line is dropped.
    if (FILE* file = std::fopen(report, "a"))
    {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}
} // namespace

GFxValue GFxValue::Bool(bool value)
{
    GFxValue v;
    v.type = VT_Boolean;
    v.boolean = value;
    return v;
}

GFxValue GFxValue::Number(double value)
{
    GFxValue v;
    v.type = VT_Number;
    v.number = value;
    return v;
}

GFxValue GFxValue::String(const char* value)
{
    GFxValue v;
    v.type = VT_String;
    // A null pointer becomes an empty string, and the value still has the string type rather than
    // null.
    v.string = value != nullptr ? value : "";
    return v;
}

GFxValue GFxValue::WString(const char16_t* value)
{
    GFxValue v;
    v.type = VT_WString;
    if (value != nullptr)
        v.wide = value;
    return v;
}

// The bag holds one reference for each stored state and gives them back here.
GFxStateBag::~GFxStateBag()
{
    for (auto& entry : m_states)
        GRelease(entry.second);
}

void GFxStateBag::SetState(GFxStateKind kind, GFxState* state)
{
    // The new state is referenced before the old one is released, so setting the same object again
    // can't destroy it in between.
    GAddRef(state);
    for (auto& entry : m_states)
        if (entry.first == kind)
        {
            GRelease(entry.second);
            entry.second = state;
            return;
        }
    m_states.emplace_back(int(kind), state);
}

// Adds no reference: the pointer is good only while the bag, or someone else, holds the state.
GFxState* GFxStateBag::GetState(GFxStateKind kind) const
{
    for (const auto& entry : m_states)
        if (entry.first == kind)
            return entry.second;
    return nullptr;
}

// Replaces states of the same kind and keeps the others. Both bags then hold their own references
// to the same objects.
void GFxStateBag::CopyFrom(const GFxStateBag& other)
{
    for (const auto& entry : other.m_states)
        SetState(GFxStateKind(entry.first), entry.second);
}

GFxMovieDef::~GFxMovieDef()
{
    // Entries may be null, because CreateMovie also stores an image that could not be created.
    for (GImageInfo*& image : m_images)
        GRelease(image);
    --s_liveDefs;
}

// Null stands both for an index outside the list and for an image that was not created, so callers
// need a single check.
GImageInfo* GFxMovieDef::GetImage(int index) const
{
    return index >= 0 && size_t(index) < m_images.size() ? m_images[size_t(index)] : nullptr;
}

GFxMovieView* GFxMovieDef::CreateInstance(bool initFirstFrame)
{
    GFxMovieView* view = new GFxMovieView(this);
    if (initFirstFrame)
    {
        // Set before the actions run, so that the first Advance does not send the commands of
        // frame 0 a second time.
        view->m_firstFrameRun = true;
        view->RunFrameActions(0);
    }
    return view;
}

GFxMovieView::GFxMovieView(GFxMovieDef* def) : m_def(GAddRef(def))
{
    ++s_liveViews;
    // One state for each item, under the same index. The renderer is given providers that point at
    // the cache records inside, so this array must not be resized once the view has been
    // displayed.
    m_itemStates.resize(def->GetData().items.size());
    const GFxMovieData& data = def->GetData();
    if (data.hasBackground)
    {
        // Splits AARRGGBB: 80FF0000 gives the colour FF0000 and an alpha of 128 / 255, about
        // 0.502. Display puts the two together again.
        m_backgroundColor = data.background & 0xFFFFFFu;
        m_backgroundAlpha = float(data.background >> 24) / 255.0f;
    }
}

GFxMovieView::~GFxMovieView()
{
    for (size_t i = 0; i < m_itemStates.size(); ++i)
    {
        ItemState& state = m_itemStates[i];
        // Cached shape data that a renderer took over is handed back to it.
        if (state.vertexCache.renderer != nullptr)
            state.vertexCache.renderer->ReleaseCachedData(&state.vertexCache, GRenderer::Cached_Vertex);
        if (state.indexCache.renderer != nullptr)
            state.indexCache.renderer->ReleaseCachedData(&state.indexCache, GRenderer::Cached_Index);
        if (state.bitmapCache.renderer != nullptr)
            state.bitmapCache.renderer->ReleaseCachedData(&state.bitmapCache, GRenderer::Cached_BitmapList);
        GRelease(state.texture);
    }
    GRelease(m_glyphs);
    // Released only after the loop above, which may still call this renderer to hand back cached
    // data.
    GRelease(m_cacheRenderer);
    GRelease(m_def);
    --s_liveViews;
}

GFxEvent GFxEvent::Key(EventType type, int keyCode, int charCode)
{
    GFxEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.charCode = charCode;
    return event;
}

GFxEvent GFxEvent::Mouse(EventType type, float x, float y, float scrollDelta)
{
    GFxEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.scrollDelta = scrollDelta;
    return event;
}

// Key events always count as handled; mouse events count only while the view's mouse flag is set.
bool GFxMovieView::HandleEvent(const GFxEvent& event)
{
    switch (event.type)
    {
    case GFxEvent::KeyDown:
    case GFxEvent::KeyUp:
        Note("key %s %d %d", event.type == GFxEvent::KeyDown ? "down" : "up", event.keyCode, event.charCode);
        // Each button with this key code sends its command, in file order. The loop stops once a
        // command has cost the view its last owner, and no member may be touched after that.
        if (event.type == GFxEvent::KeyDown)
            for (const GFxMovieData::Command& key : m_def->GetData().keys)
                if (key.frame == event.keyCode && !SendCommand(key))
                    break;
        return true;
    case GFxEvent::MouseMove:
        Note("mouse move %g %g", double(event.x), double(event.y));
        return m_mouse;
    case GFxEvent::MouseDown:
    case GFxEvent::MouseUp:
        Note("mouse %s %d at %g %g", event.type == GFxEvent::MouseDown ? "down" : "up", event.button, double(event.x),
             double(event.y));
        return m_mouse;
    case GFxEvent::MouseWheel:
        Note("mouse wheel %g", double(event.scrollDelta));
        return m_mouse;
    }
    return false;
}

void GFxMovieView::Note(const char* format, ...)
{
    // Longer entries are cut to 255 characters, as vsnprintf keeps within the buffer and
    // terminates it.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    MakeRoom(m_log);
    m_log.emplace_back(line);
}

// Returns false when the handler gave up the last outside reference. The view is then already
// destroyed, so the caller must return without touching a member.
bool GFxMovieView::SendCommand(const GFxMovieData::Command& command)
{
    Note("command %s %s", command.name.c_str(), command.arguments.c_str());
    auto* handler = static_cast<GFxFSCommandHandler*>(m_def->GetStateBag().GetState(GFxState_FSCommandHandler));
    if (handler == nullptr)
        return true; // no handler: the kit drops the command
    // The handler may release the last outside reference to this view.
    AddRef();
    handler->Callback(this, command.name.c_str(), command.arguments.c_str());
    // Read while the reference taken above is still held: a count of 1 means that it is the only
    // one left, and the Release that follows destroys the view.
    const bool alone = GetRefCount() == 1;
    Release();
    return !alone;
}

// Commands on the same frame go out in file order. A false result from SendCommand ends the walk
// at once, as the list is reached through a view that no longer exists.
void GFxMovieView::RunFrameActions(int frame)
{
    for (const GFxMovieData::Command& command : m_def->GetData().commands)
        if (command.frame == frame && !SendCommand(command))
            return;
}

void GFxMovieView::Advance(float deltaSeconds, unsigned)
{
    Note("advance %.4f", double(deltaSeconds));
    if (!m_firstFrameRun)
    {
        m_firstFrameRun = true;
        RunFrameActions(m_frame);
    }
    // Written as a negated comparison so that a NaN step is turned away along with zero and
    // negative ones.
    if (!m_playing || !(deltaSeconds > 0.0f))
        return;
    const GFxMovieData& data = m_def->GetData();
    const double frameTime = 1.0 / double(data.rate);
    // Time left over from earlier calls counts: at 30 frames a second, steps of 0.02 move no frame
    // on the first call and one on the second, leaving about 0.0067.
    m_time += double(deltaSeconds);
    // Tolerates the rounding of a frame time given in single precision.
    while (m_time + 1e-6 >= frameTime)
    {
        m_time -= frameTime;
        // The tolerance lets a frame start slightly early, which could leave a tiny negative
        // remainder.
        if (m_time < 0.0)
            m_time = 0.0;
        // Wraps to frame 0 after the last one. A long step passes through each frame in turn, so
        // the commands of the frames between are sent too.
        m_frame = (m_frame + 1) % data.frames;
        // Held across the whole frame, since the loop reads members again afterwards. If this
        // turns out to be the last reference, Release destroys the view and the loop must end.
        AddRef();
        RunFrameActions(m_frame);
        const bool alone = GetRefCount() == 1;
        Release();
        if (alone)
            return;
    }
}

// Looked up on each call in the definition's states. Null when there is no render configuration or
// it has no renderer.
GRenderer* GFxMovieView::Renderer() const
{
    auto* config = static_cast<GFxRenderConfig*>(m_def->GetStateBag().GetState(GFxState_RenderConfig));
    return config != nullptr ? config->GetRenderer() : nullptr;
}

// Created on first use and then shared by all texts, bitmaps and textured fills of the view. If
// creation fails, null is returned and the next call tries again.
GTexture* GFxMovieView::GlyphTexture(GRenderer* renderer)
{
    if (m_glyphs == nullptr)
    {
        m_glyphs = renderer->CreateTexture();
        if (m_glyphs != nullptr)
            m_glyphs->InitTexture(256, 256, GTexture::Format_A8, 1, 256, 256);
    }
    return m_glyphs;
}

void GFxMovieView::DrawItem(GRenderer* renderer, const GFxMovieData::Item& item, ItemState& state)
{
    const GMatrix2D identity;
    switch (item.kind)
    {
    case GFxMovieData::Item_Shape:
    {
        // Two floats a vertex make eight bytes, the size the gouraud case below also uses for
        // vertex format 3.
        m_vertexScratch.resize(size_t(item.a) * 2);
        for (size_t i = 0; i < m_vertexScratch.size(); ++i)
            m_vertexScratch[i] = float(i % 64);
        m_indexScratch.resize(size_t(item.b));
        // Wraps around the vertex count, so each index names an existing vertex. With 4 vertices
        // the indices run 0, 1, 2, 3, 0, 1.
        for (size_t i = 0; i < m_indexScratch.size(); ++i)
            m_indexScratch[i] = uint16_t(i % size_t(item.a));
        // The provider is pointed at this item's own record and handed over only for cached items.
        // The destructor later returns what the renderer has noted there.
        state.vertexProvider.record = &state.vertexCache;
        state.indexProvider.record = &state.indexCache;
        renderer->SetMatrix(identity);
        renderer->FillStyleColor(item.color);
        renderer->SetVertexData(m_vertexScratch.data(), item.a, 3, item.cached ? &state.vertexProvider : nullptr);
        renderer->SetIndexData(m_indexScratch.data(), item.b, 1, item.cached ? &state.indexProvider : nullptr);
        // Whole triangles only: 8 indices draw 2 triangles and the last two indices are left over.
        renderer->DrawIndexedTriList(0, 0, item.a, 0, item.b / 3);
        break;
    }
    case GFxMovieData::Item_Gouraud:
    {
        // Bytes for one vertex: 8 for format 3, 12 for format 4 and 4 for format 1. The parser
        // refuses format 2.
        const size_t size = item.format == 3 ? 8 : item.format == 4 ? 12 : 4;
        m_byteScratch.assign(size_t(item.a) * size, 0);
        for (size_t i = 0; i < m_byteScratch.size(); ++i)
            m_byteScratch[i] = uint8_t(i * 7u);
        m_indexScratch.resize(size_t(item.b));
        for (size_t i = 0; i < m_indexScratch.size(); ++i)
            m_indexScratch[i] = uint16_t(i % size_t(item.a));
        GRenderer::FillTexture fill;
        fill.texture = item.textures > 0 ? GlyphTexture(renderer) : nullptr;
        renderer->SetMatrix(identity);
        // One texture fills the first slot only; two put the same glyph texture in both slots.
        renderer->FillStyleGouraud(item.type, item.textures > 0 ? &fill : nullptr, item.textures > 1 ? &fill : nullptr,
                                   nullptr);
        renderer->SetVertexData(m_byteScratch.data(), item.a, item.format, nullptr);
        renderer->SetIndexData(m_indexScratch.data(), item.b, 1, nullptr);
        renderer->DrawIndexedTriList(0, 0, item.a, 0, item.b / 3);
        break;
    }
    case GFxMovieData::Item_Lines:
    {
        // A strip of N lines joins N + 1 points, each taking four bytes in format 1.
        m_byteScratch.assign(size_t(item.a + 1) * 4, 0);
        for (size_t i = 0; i < m_byteScratch.size(); ++i)
            m_byteScratch[i] = uint8_t(i * 3u);
        renderer->SetMatrix(identity);
        renderer->LineStyleColor(item.color);
        renderer->SetVertexData(m_byteScratch.data(), item.a + 1, 1, nullptr);
        renderer->DrawLineStrip(0, item.a);
        break;
    }
    case GFxMovieData::Item_Bitmaps:
    case GFxMovieData::Item_Text:
    {
        GTexture* glyphs = GlyphTexture(renderer);
        int count = item.a;
        if (item.kind == GFxMovieData::Item_Text)
        {
            GWString text = WidenUtf8(item.text.c_str());
            if (auto* translator = static_cast<GFxTranslator*>(m_def->GetStateBag().GetState(GFxState_Translator)))
            {
                GFxTranslator::TranslateInfo info;
                // The key points into text's own buffer, so text may be replaced only after
                // Translate has returned.
                info.key = text.c_str();
                info.instanceName = item.name.c_str();
                translator->Translate(&info);
                if (info.translated)
                    text = info.result;
            }
            MakeRoom(m_translated);
            // Recorded before the check for an empty text, so every displayed text field leaves an
            // entry, translated or not.
            m_translated.push_back(text);
            // Counts UTF-16 units, so a character stored as a surrogate pair takes two bitmaps.
            count = int(text.size());
        }
        if (count == 0)
            break;
        m_bitmapScratch.resize(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            GRenderer::BitmapDesc& glyph = m_bitmapScratch[size_t(i)];
            // Each glyph is a cell 8 wide and 16 high, placed left to right: glyph 3 spans 24 to
            // 32.
            glyph.screen[0] = float(i * 8);
            glyph.screen[2] = float(i * 8 + 8);
            glyph.screen[3] = 16.0f;
            glyph.texture[2] = 1.0f;
            glyph.texture[3] = 1.0f;
        }
        state.bitmapProvider.record = &state.bitmapCache;
        renderer->DrawBitmaps(m_bitmapScratch.data(), count, 0, count, glyphs, identity,
                              item.cached ? &state.bitmapProvider : nullptr);
        break;
    }
    case GFxMovieData::Item_Blend:
        renderer->PushBlendMode(item.a);
        break;
    case GFxMovieData::Item_EndBlend:
        renderer->PopBlendMode();
        break;
    case GFxMovieData::Item_Mask:
        renderer->BeginSubmitMask(1);
        break;
    case GFxMovieData::Item_EndMask:
        renderer->EndSubmitMask();
        break;
    case GFxMovieData::Item_MaskOff:
        renderer->DisableMask();
        break;
    case GFxMovieData::Item_DynTexture:
    {
        // Created on the first display and kept in the item's state. If creation fails, the item
        // is skipped and tried again on the next display.
        if (state.texture == nullptr)
        {
            state.texture = renderer->CreateTexture();
            if (state.texture == nullptr)
                break;
            state.texture->InitTexture(item.a, item.b, GTexture::Format_A8, 1, item.a, item.b);
        }
        // The low byte of the display count fills the texture, so its content changes from one
        // display to the next: count 257 fills it with 1.
        m_textureScratch.assign(size_t(item.a) * size_t(item.b), uint8_t(m_displays));
        GImage image;
        image.format = GTexture::Format_A8;
        image.width = item.a;
        image.height = item.b;
        image.pitch = item.a;
        image.data = m_textureScratch.data();
        GTexture::UpdateRect rect;
        rect.right = item.a;
        rect.bottom = item.b;
        state.texture->Update(0, 1, &rect, &image);
        GRenderer::FillTexture fill;
        fill.texture = state.texture;
        renderer->FillStyleBitmap(&fill);
        break;
    }
    case GFxMovieData::Item_Image:
    {
        GImageInfo* image = m_def->GetImage(item.a);
        // An image that was not created, or that has no texture, is left out and the remaining
        // items are still drawn.
        if (image == nullptr || image->GetTexture() == nullptr)
            break;
        GRenderer::FillTexture fill;
        fill.texture = image->GetTexture();
        renderer->FillStyleBitmap(&fill);
        break;
    }
    }
}

void GFxMovieView::Display()
{
    // Counted and noted even when there is no renderer, so the record shows displays that drew
    // nothing.
    ++m_displays;
    Note("display %d", m_frame);
    GRenderer* renderer = Renderer();
    if (renderer == nullptr)
        return;
    if (m_cacheRenderer == nullptr)
        m_cacheRenderer = GAddRef(renderer);
    const GFxMovieData& data = m_def->GetData();
    const uint32_t alpha = uint32_t(std::lround(double(m_backgroundAlpha) * 255.0)) & 0xFFu;
    // Works on a copy, so the movie's scissor does not alter the viewport stored in the view.
    GRenderer::Viewport viewport = m_viewport;
    if (data.hasScissor)
    {
        viewport.flags |= kViewportScissor;
        viewport.scissorLeft = data.scissor[0];
        viewport.scissorTop = data.scissor[1];
        viewport.scissorWidth = data.scissor[2];
        viewport.scissorHeight = data.scissor[3];
    }
    renderer->BeginDisplay((alpha << 24) | (m_backgroundColor & 0xFFFFFFu), viewport, 0.0f, float(data.width), 0.0f,
                           float(data.height));
    for (size_t i = 0; i < data.items.size(); ++i)
        DrawItem(renderer, data.items[i], m_itemStates[i]);
    renderer->EndDisplay();
}

// Returns a pointer into the array, good only until the next variable is added, as growth may move
// the entries. Paths are compared as whole strings; the dots in them have no meaning here.
GFxMovieView::Variable* GFxMovieView::FindOrAdd(const char* path)
{
    for (Variable& variable : m_variables)
        if (variable.path == path)
            return &variable;
    Variable fresh;
    fresh.path = path;
    m_variables.push_back(fresh);
    return &m_variables.back();
}

bool GFxMovieView::SetVariable(const char* path, const GFxValue& value, int)
{
    if (path == nullptr || path[0] == 0)
        return false;
    Variable* variable = FindOrAdd(path);
    // A variable that was an array has no single old value, so a default value is compared
    // instead.
    ReportChange(m_def, variable->path, -1, variable->isArray ? GFxValue() : variable->value, value);
    variable->value = value;
    variable->isArray = false;
    variable->elements.clear();
    return true;
}

// Turns a plain variable into an empty array and drops its value; an existing array keeps its
// elements.
GFxMovieView::Variable* GFxMovieView::FindOrAddArray(const char* path)
{
    Variable* variable = FindOrAdd(path);
    if (!variable->isArray)
    {
        variable->isArray = true;
        variable->value = GFxValue();
        variable->elements.clear();
    }
    return variable;
}

bool GFxMovieView::SetVariableArraySize(const char* path, unsigned count, int)
{
    if (path == nullptr || path[0] == 0)
        return false;
    Variable* variable = FindOrAddArray(path);
    // Shrinking drops the elements at the end and growing adds default ones. Neither is written to
    // the report.
    variable->elements.resize(count);
    return true;
}

bool GFxMovieView::SetVariableArray(const char* path, unsigned index, const GFxValue* values, unsigned count, int)
{
    if (path == nullptr || path[0] == 0 || (values == nullptr && count > 0))
        return false;
    Variable* variable = FindOrAddArray(path);
    // Only grows: two values at index 5 of a 3-element array make it 7 long, with defaults at 3
    // and 4. The sum is formed in size_t, which on a 64-bit platform can't wrap.
    if (variable->elements.size() < size_t(index) + count)
        variable->elements.resize(size_t(index) + count);
    for (unsigned i = 0; i < count; ++i)
    {
        GFxValue& element = variable->elements[size_t(index) + i];
        ReportChange(m_def, variable->path, int(index + i), element, values[i]);
        element = values[i];
    }
    return true;
}

// The handle is the variable's position in the list. It stays good because new variables are
// appended and no method here removes one.
int GFxMovieView::CreateVariableHandle(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return -1;
    FindOrAdd(path);
    for (size_t i = 0; i < m_variables.size(); ++i)
        if (m_variables[i].path == path)
            return int(i);
    return -1;
}

bool GFxMovieView::SetVariableByHandle(int handle, int index, const GFxValue& value)
{
    if (handle < 0 || size_t(handle) >= m_variables.size() || index < -1)
        return false;
    Variable& variable = m_variables[size_t(handle)];
    // Index -1 sets the variable itself, as SetVariable does; from 0 up it sets an array element
    // and turns a plain variable into an array.
    if (index == -1)
    {
        ReportChange(m_def, variable.path, -1, variable.isArray ? GFxValue() : variable.value, value);
        variable.value = value;
        variable.isArray = false;
        variable.elements.clear();
        return true;
    }
    if (!variable.isArray)
    {
        variable.isArray = true;
        variable.value = GFxValue();
        variable.elements.clear();
    }
    // Grows just far enough: setting index 4 of a 2-element array makes it 5 long.
    if (variable.elements.size() <= size_t(index))
        variable.elements.resize(size_t(index) + 1);
    ReportChange(m_def, variable.path, index, variable.elements[size_t(index)], value);
    variable.elements[size_t(index)] = value;
    return true;
}

// An array counts as not found here. The pointer leads into the view's storage, so a later set may
// change the value or leave the pointer dangling.
const GFxValue* GFxMovieView::FindVariable(const char* path) const
{
    for (const Variable& variable : m_variables)
        if (variable.path == path && !variable.isArray)
            return &variable.value;
    return nullptr;
}

// Zero can mean an empty array, a plain variable or an unknown path.
size_t GFxMovieView::GetArraySize(const char* path) const
{
    for (const Variable& variable : m_variables)
        if (variable.path == path && variable.isArray)
            return variable.elements.size();
    return 0;
}

const GFxValue* GFxMovieView::GetArrayElement(const char* path, size_t index) const
{
    for (const Variable& variable : m_variables)
        if (variable.path == path && variable.isArray && index < variable.elements.size())
            return &variable.elements[index];
    return nullptr;
}

// Moves the frame without running its commands. If the first frame has not run yet, the next
// Advance sends the commands of the frame reached here.
bool GFxMovieView::GotoLabeledFrame(const char* label, int offset)
{
    for (const GFxMovieData::Label& known : m_def->GetData().labels)
        if (label != nullptr && known.name == label)
        {
            // The first label of that name decides. With the label on frame 10 an offset of -2
            // goes to frame 8; a target outside the movie leaves the frame as it was.
            const int frame = known.frame + offset;
            if (frame < 0 || frame >= m_def->GetData().frames)
                return false;
            Note("goto %s", label);
            m_frame = frame;
            return true;
        }
    return false;
}

void GFxMovieView::GotoFrame(int frame)
{
    if (frame >= 0 && frame < m_def->GetData().frames)
        m_frame = frame;
}

const char* GFxMovieView::GetCurrentLabel() const
{
    const char* best = "";
    int bestFrame = -1;
    // Finds the nearest label at or before the current frame: with labels on 0, 10 and 20, frame
    // 15 gives the one on 10. If two share a frame, the first in the file wins.
    for (const GFxMovieData::Label& label : m_def->GetData().labels)
        if (label.frame <= m_frame && label.frame > bestFrame)
        {
            best = label.name.c_str();
            bestFrame = label.frame;
        }
    return best;
}

bool GFxLoader::ReadMovie(const char* path, GFxMovieData& data)
{
    if (path == nullptr || path[0] == 0)
        return false;
    if (!s_failingMovie.empty() && std::strstr(path, s_failingMovie.c_str()) != nullptr)
        return false;
    auto* opener = static_cast<GFxFileOpener*>(GetState(GFxState_FileOpener));
    if (opener == nullptr)
        return false;
    GFile* file = opener->OpenFile(path);
    if (file == nullptr)
        return false;
    GArray<uint8_t> bytes;
    const int64_t length = file->LGetLength();
    // The limit of 64 MiB also keeps the length within the int that Read takes.
    bool ok = file->IsValid() && length >= 0 && length <= (64 << 20);
    if (ok)
    {
        bytes.resize(size_t(length));
        // A short read counts as a failure. An empty file passes here and is then refused by
        // Parse, which finds no stage size.
        ok = length == 0 || file->Read(bytes.data(), int(length)) == int(length);
    }
    // Reached on success and failure alike, so the file is closed and released on every path once
    // it has been opened.
    file->Close();
    file->Release();
    GString error;
    return ok && data.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), error);
}

bool GFxLoader::GetMovieInfo(const char* path, GFxMovieInfo* info)
{
    GFxMovieData data;
    // The information is written only after the whole file has parsed, so a failed call leaves it
    // as it was.
    if (info == nullptr || !ReadMovie(path, data))
        return false;
    info->width = data.width;
    info->height = data.height;
    info->frameRate = data.rate;
    info->frameCount = data.frames;
    return true;
}

GFxMovieDef* GFxLoader::CreateMovie(const char* path)
{
    GFxMovieData data;
    if (!ReadMovie(path, data))
        return nullptr;
    for (const GString& import : data.imports)
    {
        // Can't be null here, as ReadMovie succeeds only with an opener set. An import is merely
        // opened and closed to see that it exists; its content is not read.
        auto* opener = static_cast<GFxFileOpener*>(GetState(GFxState_FileOpener));
        GFile* file = opener->OpenFile(import.c_str());
        if (file == nullptr)
            return nullptr;
        file->Close();
        file->Release();
    }
    GFxMovieDef* def = new GFxMovieDef();
    ++s_liveDefs;
    def->m_path = path;
    def->m_data = data;
    // A copy taken at load time: states set on the loader later do not reach this definition or
    // its views.
    def->m_states.CopyFrom(m_states);
    auto* config = static_cast<GFxRenderConfig*>(GetState(GFxState_RenderConfig));
    const GString source(path);
    const size_t slash = source.find_last_of("/\\");
    // The importing movie's name: its file name without the extension.
    GString sourceName = slash == GString::npos ? source : source.substr(slash + 1);
    // Cut at the first dot, so "HUD.en.gfx" gives "HUD". Without a dot, find returns npos and the
    // whole name stays.
    sourceName = sourceName.substr(0, sourceName.find('.'));
    for (const GString& image : def->m_data.images)
    {
        GFxImageCreator::CreateInfo info;
        info.kind = 2;
        info.filePath = image.c_str();
        info.sourceName = sourceName.c_str();
        info.renderer = config != nullptr ? config->GetRenderer() : nullptr;
        auto* creator = static_cast<GFxImageCreator*>(GetState(GFxState_ImageCreator));
        GImageInfo* created = nullptr;
        if (creator != nullptr)
            created = creator->CreateImage(info);
        else
            created = GFxImageCreator::DefaultCreateImage(info);
        // A failed image is stored as null, so that later images keep the index their item holds.
        def->m_images.push_back(created);
    }
    return def;
}

namespace GFxKit
{
void SetFailingMovie(const char* name)
{
    // Null or an empty name turns the forced failure off.
    s_failingMovie = name != nullptr ? name : "";
}
int GetLiveViews()
{
    return s_liveViews;
}
int GetLiveDefs()
{
    return s_liveDefs;
}
// Returns the live list, not a copy, so later notes and ClearKitImages show through the reference.
const GArray<GString>& GetKitImages()
{
    return KitImages();
}
void ClearKitImages()
{
    KitImages().clear();
}
void NoteKitImage(const char* name)
{
    KitImages().emplace_back(name);
}
} // namespace GFxKit
