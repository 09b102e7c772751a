#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/String.h"
#include "platform/flash/GFxPlayer.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class FlashManager;
class Texture;

// A Flash screen ("dui"): the movie file the kit loads and the textures it shows.
class DUIMovie final : public RTTIObject
{
    QUILL_RTTI(DUIMovie)
public:
    Name FlashFile;
    Array<RsRef<Texture>> Textures{MemoryTag::Flash};

    static void DeclareAttributes(AttributeArray& list);
    // Registers the class and the resource type once.
    static void Register();
    // The loaded instance with one acquisition, or null.
    static DUIMovie* Acquire(RsRef<DUIMovie> handle);
    static void Release(RsRef<DUIMovie> handle);
};

// The kit side of a running screen: its view and definition (one reference each), the movie
// information, the viewport and the cache of variable handles by name.
struct DUIMovieView
{
    GFxMovieView* view = nullptr;
    GFxMovieDef* definition = nullptr;
    GFxMovieInfo info;
    GRenderer::Viewport viewport;
    u8 advanced = 0;
    u8 waitingFirstStep = 1;
    s32 lastInputSequence = -1;
    HashTable<Name, s32> handles{MemoryTag::Flash};
};

// One running screen of the Flash layer: the DUIMovie's resources it holds, the kit's movie and
// the flags with which the layer advances, feeds and displays it. Group 3 marks an instance that
// was loaded and never activated.
class DUIMovieInstance final
{
public:
    static constexpr s32 kGroupLoaded = 3;
    static constexpr u32 kImportFilePriority = 100;

    DUIMovieInstance();
    ~DUIMovieInstance();
    DUIMovieInstance(const DUIMovieInstance&) = delete;
    DUIMovieInstance& operator=(const DUIMovieInstance&) = delete;

    bool Load(RsRef<DUIMovie> handle, s32 priorityClass, bool holdTextures);
    // Holds one reference to each valid texture, requested at the class's priority (0..3: 10,
    // 100, 500, 1000) without waiting; answers the number of textures.
    u32 HoldTextures(const Array<RsRef<Texture>>& textures, s32 priorityClass);
    // Creates the kit's movie for a loaded instance and lists it; false leaves it unlisted.
    bool Activate(FlashManager& manager, RsRef<DUIMovie> handle, s32 priority, bool streamImages);
    // Gives back the textures and releases the kit objects; the caller frees the instance.
    void UnloadResources();
    void SetupViewport();
    void MovieToScreen(float x, float y, float& outX, float& outY) const;
    // Advances this movie alone (outside the group updates).
    void Advance(float deltaSeconds);

    void SetVariableBool(const Name& path, bool value);
    void SetVariableNumber(const Name& path, float value);
    void SetVariableString(const Name& path, const char* value);
    void SetVariableWideString(const Name& path, const char16_t* value);
    void SetArrayElementBool(const Name& path, s32 index, bool value);
    void SetArrayElementNumber(const Name& path, s32 index, float value);
    void SetArrayElementString(const Name& path, s32 index, const char* value);
    void SetWideStringAtPath(const char* path, const char16_t* value);
    bool GotoLabel(const char* label);
    void Restart();
    void EnableMouse();
    // The first mouse as kit events: its position, button 0 and wheel (when this takes mouse input).
    void FeedMouse();

    s32 group = 0;
    u8 visible = 0;
    u8 requestedVisible = 0;
    u8 navigatorInput = 0;
    u8 arrowKeyMode = 1;
    u8 transparent = 1;
    u8 widescreen = 1;
    u8 streamImages = 0;
    u8 mouseInput = 0;
    s32 priority = 0x8000;
    String name{MemoryTag::String};
    DUIMovieView* view = nullptr;
    u32 importFile = 0xFFFFFFF0u;
    Array<RsRef<Texture>> textures{MemoryTag::Flash};

private:
    void DropImportFile();
    void SetByName(const Name& path, s32 index, const GFxValue& value);
};
