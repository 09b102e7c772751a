/*
 * Holds the counted references behind the kit's images, render configuration and font library, and
 * the lookup table of font names. Constructors and AddFontsFrom take a reference, which the
 * matching destructor gives back. Font mappings are searched from front to back by exact name.
 */
#include "platform/flash/GKitInterfaces.h"

#include "platform/flash/GFxPlayer.h"

#include <cstring>

GImageInfo::GImageInfo(GTexture* texture, int width, int height)
    : m_texture(GAddRef(texture)), m_width(width), m_height(height)
{
}

GImageInfo::~GImageInfo()
{
    GRelease(m_texture);
}

GImageInfo* GFxImageCreator::DefaultCreateImage(const CreateInfo& info)
{
    // The noted name joins importer and path: source "menu" and path "icon.png" give
    // "menu:icon.png".
    GString name(info.sourceName);
    name += ":";
    name += info.filePath;
    GFxKit::NoteKitImage(name.c_str());
    return new GImageInfo(nullptr, 0, 0);
}

GFxRenderConfig::GFxRenderConfig(GRenderer* renderer) : GFxState(GFxState_RenderConfig), m_renderer(GAddRef(renderer))
{
}

GFxRenderConfig::~GFxRenderConfig()
{
    GRelease(m_renderer);
}

bool GFxFontMap::MapFont(const char* name, const char* fontName, int flags, float scale)
{
    if (name == nullptr || fontName == nullptr)
        return false;
    MapEntry entry;
    entry.fontName = fontName;
    entry.flags = flags;
    entry.scale = scale;
    // Replacing in place keeps one entry per name, so mapping a name again changes its font
    // without raising GetCount.
    for (auto& known : m_entries)
        if (known.first == name)
        {
            known.second = entry;
            return true;
        }
    m_entries.emplace_back(GString(name), entry);
    return true;
}

bool GFxFontMap::GetFontMapping(const char* name, MapEntry* out) const
{
    for (const auto& known : m_entries)
        if (known.first == name)
        {
            // A null out just asks whether the name is mapped.
            if (out != nullptr)
                *out = known.second;
            return true;
        }
    return false;
}

GFxFontLib::~GFxFontLib()
{
    for (GFxMovieDef*& movie : m_movies)
        GRelease(movie);
}

void GFxFontLib::AddFontsFrom(GFxMovieDef* movie, bool)
{
    // A movie added twice is held and counted twice.
    if (movie != nullptr)
        m_movies.push_back(GAddRef(movie));
}
