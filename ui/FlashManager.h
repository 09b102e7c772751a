#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"
#include "core/Types.h"
#include "input/PlayerInput.h"
#include "reflection/RsRef.h"

#include <atomic>
#include <mutex>

class DUIMovie;
class DUIMovieInstance;
class FlashConfig;
class FlashFileOpener;
class FlashFSCommandHandler;
class FlashImageCreator;
class FlashLogger;
class FlashRenderSnapshotImpl;
class FlashTranslator;
class GFxFontMap;
class GFxFontLib;
class GFxLoader;
class GFxMovieDef;
class GFxRenderConfig;
class GFxRendererWrapperLW;
class SpecialTextParser;
struct lua_State;

// A screen rectangle in pixels, edges included.
struct FlashClickArea
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

// The kit objects of the Flash layer, each holding one reference (null until set up).
struct FlashKitState
{
    GFxRendererWrapperLW* recorder = nullptr;
    FlashFileOpener* fileOpener = nullptr;
    GFxRenderConfig* renderConfig = nullptr;
    GFxMovieDef* fontMovie = nullptr;
    GFxLoader* loader = nullptr;
    FlashTranslator* translator = nullptr;
    // Installed in every movie definition at activation.
    FlashFSCommandHandler* commandHandler = nullptr;
    FlashImageCreator* imageCreator = nullptr;
    FlashLogger* logger = nullptr;
    u32 flashConfig = 0xFFFFFFF0u;
};

// The owner of the Flash kit: sets it up, owns every running movie, serialises every call into
// the kit with the Flash lock, advances the movies in update groups at 30 Hz, displays them into
// the recorder once per frame and tears everything down. One process-wide instance.
class FlashManager final
{
public:
    static constexpr u32 kGroupCount = 3;
    static constexpr float kStepTime = 0.033333335f;
    static constexpr float kMaxStep = 0.06666667f;

    // The process-wide Flash lock (recursive).
    static std::recursive_mutex& Lock();

    static FlashManager* Create(lua_State* state);
    static void Destroy();
    static FlashManager* Get() { return s_instance; }

    // Sets the kit up; nothing when it is set up already.
    void Init();
    // Releases every movie and the kit objects; Init may set it up again.
    void Shutdown();

    DUIMovieInstance* CreateMovieInstance(RsRef<DUIMovie> handle, s32 priorityClass, bool holdTextures);
    DUIMovieInstance* AddSharedMovie(RsRef<DUIMovie> handle);
    // Loads and activates a movie; null (nothing left behind) when it cannot be shown.
    static DUIMovieInstance* OpenMovie(RsRef<DUIMovie> handle, bool streamImages, s32 priority);
    DUIMovieInstance* ActivateMovie(DUIMovieInstance* instance, RsRef<DUIMovie> handle, s32 priority,
                                    bool streamImages);
    // Takes the instance from the slot's owner. During an update loop the release waits in a
    // queue and the slot is left; otherwise the movie leaves the update list at once and is
    // freed now (atOnce, clearing the slot) or at the next activation, update or shut-down.
    void ReleaseMovie(DUIMovieInstance** slot, bool atOnce);
    // The input focus list.
    bool AddToUpdateList(DUIMovieInstance* instance);
    bool RemoveFromUpdateList(DUIMovieInstance* instance);

    void UpdateMovies(s32 group, float deltaSeconds, bool force);
    // Feeds the group's logical input to the movie as key events and "g_Navigator" values, once
    // per input frame, and its mouse (Flash lock held).
    void FeedNavigator(DUIMovieInstance& instance);
    // Displays the listed movies (without a list, the update list from priority 16 on) and
    // closes the recorder's frame; the caller owns the snapshot. Null before set-up.
    FlashRenderSnapshotImpl* RenderMovies(u32 count, DUIMovieInstance* const* list);

    void ProcessReleases();
    void FlushReleaseQueue(bool atOnce);
    // Lists an activated movie in ascending priority (after those of equal priority).
    void ListMovie(DUIMovieInstance* instance);

    // The device-reset callbacks only set flags; the next UpdateMovies does the work under the lock.
    static void OnDeviceLost(void* context);
    static void OnDeviceResetCallback(void* context);
    void OnDeviceReset();

    // The interface's click areas: a click inside one belongs to the interface, not the world.
    // Two opposite corners in the movie's pixels; the screen rectangle they span is stored, and an
    // id set again is replaced.
    void SetClickArea(u32 id, const DUIMovieInstance& movie, float x1, float y1, float x2, float y2);
    void RemoveClickArea(u32 id);
    bool IsPointInClickArea(float x, float y) const;

    bool IsInitialised() const { return m_initialised != 0; }
    FlashKitState& GetKitState() { return *m_kit; }
    DUIMovieInstance* GetCurrentMovie() const { return m_currentMovie; }
    // The command handler's movie follows.
    void SetCurrentMovie(DUIMovieInstance* instance);
    const Array<DUIMovieInstance*>& GetUpdateList() const { return m_updateList; }
    // The movies AddToUpdateList listed, which take the players' input.
    const Array<DUIMovieInstance*>& GetInputFocusList() const { return m_inputFocus; }
    // The movies kept loaded for the whole run (imports of other movies).
    const Array<DUIMovieInstance*>& GetSharedMovies() const { return m_sharedMovies; }
    u32 GetPendingReleaseCount() const { return m_pendingReleases.Count(); }
    float GetGroupTimer(u32 group) const { return m_groupTimers[group]; }
    // The logical input the group's movies were last fed from (copied at each of its steps).
    const PlayerInput& GetGroupInput(u32 group) const { return m_groupInput[group]; }
    // Replaces the group's input until its next step copies the active device's again.
    void SetGroupInput(u32 group, const PlayerInput& input)
    {
        if (group < kGroupCount)
            m_groupInput[group] = input;
    }
    void ResetGroupTimers();
    bool IsInUpdate() const { return m_inUpdate != 0; }
    void SetInUpdate(bool inUpdate) { m_inUpdate = inUpdate ? 1 : 0; }
    lua_State* GetLuaState() const { return m_state; }
    // Appended to game-pad icon names by the markup; empty at creation.
    const String& GetGamepadIconSuffix() const { return m_gamepadIconSuffix; }
    void SetGamepadIconSuffix(const char* suffix) { m_gamepadIconSuffix.Assign(suffix ? suffix : ""); }
    // Consulted by the markup for the tags the game fills in; borrowed, null for none.
    SpecialTextParser* GetSpecialTextParser() const { return m_specialTextParser; }
    void SetSpecialTextParser(SpecialTextParser* parser) { m_specialTextParser = parser; }
    // While set, the markup's bleep tags mask the text between them.
    bool GetProfanityMask() const { return m_profanityMask != 0; }
    void SetProfanityMask(bool mask) { m_profanityMask = mask ? 1 : 0; }
    // The loader's font map and font library; null before set-up.
    GFxFontMap* GetFontMap() const;
    GFxFontLib* GetFontLib() const;
    // The English font library file, held from creation until the kit is set up (none after).
    u32 GetEnglishFontFile() const { return m_englishFonts; }

private:
    explicit FlashManager(lua_State* state);
    ~FlashManager();
    void HandleDeviceEvents();
    void DropEnglishFonts();
    void CopyGroupInput(s32 group);

    static FlashManager* s_instance;

    SpecialTextParser* m_specialTextParser = nullptr;
    u8 m_initialised = 0;
    DUIMovieInstance* m_currentMovie = nullptr;
    FlashKitState* m_kit;
    Array<DUIMovieInstance*> m_updateList;
    Array<DUIMovieInstance*> m_pendingReleases;
    Array<DUIMovieInstance*> m_releaseQueue;
    Array<DUIMovieInstance*> m_clearingReleaseQueue;
    lua_State* m_state;
    u8 m_inUpdate = 0;
    u8 m_profanityMask = 0;
    Array<DUIMovieInstance*> m_inputFocus;
    float m_groupTimers[kGroupCount] = {};
    PlayerInput m_groupInput[kGroupCount];
    DUIMovieInstance* m_sharedIconMovie = nullptr;
    Array<DUIMovieInstance*> m_sharedMovies;
    HashTable<u32, FlashClickArea> m_clickAreas{MemoryTag::Flash};
    std::atomic<bool> m_deviceLost{false};
    std::atomic<bool> m_deviceReset{false};
    String m_gamepadIconSuffix;
    u32 m_englishFonts = 0xFFFFFFF0u;
};

// Registers the Flash layer with the application frame.
void RegisterFlashLayer();
