/*
 * Owns the Flash player's shared objects and the movies, and steps, records and releases them for
 * the application. Create makes the manager and Init builds the loader with its states;
 * UpdateMovies then advances a group of movies at a fixed step, and RenderMovies records the
 * visible ones into a snapshot. A recursive lock guards the movie lists, and releases asked for
 * during an update are queued until it ends. Device loss and reset arrive as callbacks that set
 * flags for the next update. FlashLayer exposes all this to the application frame through opaque
 * movie handles.
 */
#include "ui/FlashManager.h"

#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Thread.h"
#include "input/Input.h"
#include "platform/flash/GFxPlayer.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "ui/CoFlashTexture.h"
#include "ui/UiResources.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash/FlashConfig.h"
#include "ui/flash/FlashFSCommandHandler.h"
#include "ui/flash/FlashFileAccess.h"
#include "ui/flash/FlashMemory.h"
#include "ui/flash/FlashScriptFunctions.h"
#include "ui/flash/FlashTranslator.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/FlashDrawDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GRendererGenericImpl.h"
#include "ui/localization/LineCodeManager.h"

#include <lua.hpp>

#include <cstring>
#include <new>

FlashManager* FlashManager::s_instance = nullptr;

namespace
{
// The generic renderer's initialisation flags (8: meshes may be drawn from a base vertex).
constexpr u32 kRendererFlags = 13;
const char* const kEnglishFontFile = "Data/UI/Fonts/Opt/EnglishFonts.gfx";
constexpr u32 kEnglishFontPriority = 100;
} // namespace

// The lock must be recursive: UpdateMovies holds it while it calls ProcessReleases and
// OnDeviceReset, which take it again. A plain mutex would deadlock there.
std::recursive_mutex& FlashManager::Lock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

// The kit state is built by placement new in tagged memory, so the destructor has to destroy and
// free it by hand.
FlashManager::FlashManager(lua_State* state)
    : m_kit(new (Memory::Alloc(sizeof(FlashKitState), MemoryTag::Flash)) FlashKitState()),
      m_updateList(MemoryTag::Container), m_pendingReleases(MemoryTag::Container), m_releaseQueue(MemoryTag::Container),
      m_clearingReleaseQueue(MemoryTag::Container), m_state(state), m_inputFocus(MemoryTag::Flash),
      m_sharedMovies(MemoryTag::Container)
{
    for (PlayerInput& input : m_groupInput)
        input.Reset();
}

FlashManager::~FlashManager()
{
    // Whatever the kit state still holds loses its reference.
    GRelease(m_kit->recorder);
    GRelease(m_kit->fileOpener);
    GRelease(m_kit->renderConfig);
    GRelease(m_kit->fontMovie);
    GRelease(m_kit->translator);
    GRelease(m_kit->commandHandler);
    GRelease(m_kit->imageCreator);
    GRelease(m_kit->logger);
    delete m_kit->loader;
    // The counterpart of the placement new in the constructor; a plain delete would not match the
    // allocation.
    m_kit->~FlashKitState();
    Memory::Free(m_kit);
}

// Makes the single manager and its shared movies but not the player's loader, which Init builds. A
// later call returns the existing manager and ignores its state argument.
FlashManager* FlashManager::Create(lua_State* state)
{
    if (s_instance != nullptr)
        return s_instance;
    DUIMovie::Register();
    FlashConfig::Register();
    s_instance = new (Memory::Alloc(sizeof(FlashManager), MemoryTag::Flash)) FlashManager(state);
    if (state != nullptr)
    {
        GetScriptTable(ScriptLibrary::Flash).Register(state);
        // Takes off the one value that Register leaves, so the caller's Lua stack is balanced.
        lua_pop(state, 1);
    }
    s_instance->m_kit->flashConfig = FlashConfig::LookupRef().GetWord();
    // In memory by the time the loader opens it at set-up.
    s_instance->m_englishFonts = UiResources::Lookup(kEnglishFontFile, "Blob");
    UiResources::Hold(s_instance->m_englishFonts, "Blob", kEnglishFontPriority);
    const RsRef<DUIMovie> icons(
        RsHandle(UiResources::Lookup("UI/Flash/PC_PhysicalInputIcons/PC_PhysicalInputIcons", DUIMovie::ClassName())));
    // CreateMovieInstance also fills m_sharedIconMovie on its first successful pass, so the icon
    // movie can end up loaded twice: once there with priority class 3 and once in this list with
    // class 1.
    if (DUIMovieInstance* shared = s_instance->CreateMovieInstance(icons, 1, true))
        s_instance->m_sharedMovies.Add(shared);
    return s_instance;
}

// Shared movies go first, while the loader and the command handler they may refer to still exist.
// The device is borrowed for the shutdown and the destructor together, because both release player
// objects.
void FlashManager::Destroy()
{
    FlashManager* manager = s_instance;
    if (manager == nullptr)
        return;
    manager->ReleaseMovie(&manager->m_sharedIconMovie, true);
    // Taken by reference so that ReleaseMovie clears the array's own slot, not a copy.
    for (DUIMovieInstance*& shared : manager->m_sharedMovies)
        manager->ReleaseMovie(&shared, true);
    manager->m_sharedMovies.Free();
    manager->DropEnglishFonts();
    {
        FlashDeviceBorrow borrow;
        manager->Shutdown();
        manager->~FlashManager();
        Memory::Free(manager);
        s_instance = nullptr;
    }
}

// Called by Init once the fonts are set up and again by Destroy. Clearing the word keeps the
// second call from dropping the font file's hold a second time.
void FlashManager::DropEnglishFonts()
{
    UiResources::Drop(m_englishFonts, "Blob");
    m_englishFonts = RsHandle::kNone;
}

// Null before Init and after Shutdown, when there is no loader. The result is borrowed from the
// loader, so it must not outlive it.
GFxFontMap* FlashManager::GetFontMap() const
{
    return m_kit->loader != nullptr ? static_cast<GFxFontMap*>(m_kit->loader->GetState(GFxState_FontMap)) : nullptr;
}

GFxFontLib* FlashManager::GetFontLib() const
{
    return m_kit->loader != nullptr ? static_cast<GFxFontLib*>(m_kit->loader->GetState(GFxState_FontLib)) : nullptr;
}

// Builds the player's objects in order of dependence: file opener and loader, recorder, render
// configuration, translator, command handler, fonts. What an earlier run left in the kit is
// released before it is replaced, and a call on an initialised manager does nothing. m_initialised
// is set only near the end, since UpdateMovies and RenderMovies take it as leave to use these
// objects.
void FlashManager::Init()
{
    std::lock_guard guard(Lock());
    if (m_initialised != 0)
        return;
    // The allocators are installed before the first player object is made, so that each object is
    // allocated and freed by the same one.
    GMemory::SetAllocator(&FlashMemoryAllocator::Instance());
    GMemory::SetDebugAllocator(&FlashMemoryDebugAllocator::Instance());

    GRelease(m_kit->fileOpener);
    m_kit->fileOpener = new FlashFileOpener();
    delete m_kit->loader;
    m_kit->loader = new GFxLoader();
    m_kit->loader->SetState(GFxState_FileOpener, m_kit->fileOpener);
    if (!RsHandle(m_kit->flashConfig).IsValid())
        m_kit->flashConfig = FlashConfig::LookupRef().GetWord();

    {
        // The generic renderer draws the recorded frames on the render thread; without a draw
        // device playing does the texture work alone.
        FlashDeviceBorrow borrow;
        GRelease(m_kit->recorder);
        GRendererGenericImpl* real = nullptr;
        // Without a draw device real stays null and the recorder is made with no renderer behind
        // it.
        if (FlashDrawDevice* draw = FlashDrawDevice::Get())
        {
            real = new GRendererGenericImpl(draw);
            if (!real->Initialise(draw->DefaultContext(), kRendererFlags))
            {
                Log::Get().Printf(kLogGui, kLogWarning, "Flash renderer: no device buffers; movies will not draw");
                GRelease(real);
            }
        }
        m_kit->recorder = new GFxRendererWrapperLW(real);
        GRelease(real); // the recorder holds it
    }
    // The configuration is acquired for the length of this set-up and released after the fonts are
    // done. It may be null, in which case an empty reference is released instead.
    const RsRef<FlashConfig> configHandle(RsHandle(m_kit->flashConfig));
    FlashConfig* config = FlashConfig::Acquire(configHandle);

    GRelease(m_kit->renderConfig);
    // Holds the recorder made above, so the recorder must exist first.
    m_kit->renderConfig = new GFxRenderConfig(m_kit->recorder);
    m_kit->loader->SetState(GFxState_RenderConfig, m_kit->renderConfig);
    GRelease(m_kit->translator);
    m_kit->translator = new FlashTranslator();
    m_kit->loader->SetState(GFxState_Translator, m_kit->translator);
    // Adds one flag to those already set instead of replacing them.
    m_kit->renderConfig->SetRenderFlags(m_kit->renderConfig->GetRenderFlags() | 0x10u);

    GRelease(m_kit->imageCreator);
    m_kit->imageCreator = new FlashImageCreator();
    m_kit->loader->SetState(GFxState_ImageCreator, m_kit->imageCreator);
    GRelease(m_kit->logger);
    m_kit->logger = new FlashLogger();
    m_kit->loader->SetState(GFxState_Log, m_kit->logger);
    // Not installed in the loader: activation installs it in each movie definition.
    GRelease(m_kit->commandHandler);
    m_kit->commandHandler = new FlashFSCommandHandler(m_state);
    // The handler gets the same translator as the loader, which is why it is made after it.
    m_kit->commandHandler->SetTranslator(m_kit->translator);

    // The font map and library are created with a reference of this method's own. The loader takes
    // another in SetState, and the local ones are given back at the end, which leaves the loader
    // as their holder.
    GFxFontMap* fontMap = new GFxFontMap();
    m_kit->loader->SetState(GFxState_FontMap, fontMap);
    GFxFontLib* fontLib = new GFxFontLib();
    m_kit->loader->SetState(GFxState_FontLib, fontLib);
    const LineCodeManager* lines = LineCodeManager::Get();
    // SetupFonts fills m_kit->fontMovie, so the fonts can be added to the library only after it.
    // Without a line manager no language is chosen.
    FlashConfig::SetupFonts(config, lines != nullptr ? lines->GetTextLanguage() : LineCodeManager::kNoLanguage,
                            *m_kit->loader, m_kit->fontMovie, *fontMap);
    fontLib->AddFontsFrom(m_kit->fontMovie, true);
    FlashConfig::Release(config != nullptr ? configHandle : RsRef<FlashConfig>());
    // The hold from Create was needed only until the font set-up had opened the file.
    DropEnglishFonts();

    m_initialised = 1;
    // The device keeps a raw pointer to this manager, so Shutdown must remove the same pair of
    // callbacks before the manager is freed.
    if (FlashDevice* device = FlashDevice::Get())
        device->AddResetCallbacks(&FlashManager::OnDeviceLost, &FlashManager::OnDeviceResetCallback, this);
    fontMap->Release();
    fontLib->Release();
}

// Keeps the manager and the command handler in agreement about the movie being stepped, so a
// command it sends can be traced to it.
void FlashManager::SetCurrentMovie(DUIMovieInstance* instance)
{
    m_currentMovie = instance;
    if (m_kit->commandHandler != nullptr)
        m_kit->commandHandler->SetCurrentMovie(instance);
}

// Releases the movies before the objects they use, then drops the kit. A manager that is not
// initialised is left alone, so a second call does nothing.
void FlashManager::Shutdown()
{
    std::lock_guard guard(Lock());
    if (m_initialised == 0)
        return;
    // Moved to the pending list instead of being destroyed here, because ProcessReleases also
    // takes each movie out of the focus list and the command handler. It must therefore run before
    // the handler is released.
    for (DUIMovieInstance* instance : m_updateList)
        m_pendingReleases.Add(instance);
    m_updateList.Resize(0);
    ProcessReleases();
    m_inputFocus.Resize(0);
    // Flushed while the recorder still exists, before its references are given up.
    if (m_kit->recorder != nullptr)
        m_kit->recorder->Flush();
    GRelease(m_kit->recorder);
    GRelease(m_kit->renderConfig);
    GRelease(m_kit->commandHandler);
    GRelease(m_kit->fontMovie);
    GRelease(m_kit->translator);
    GRelease(m_kit->logger);
    GRelease(m_kit->imageCreator);
    GRelease(m_kit->fileOpener);
    delete m_kit->loader; // its states (and through the render configuration the recorder) go with it
    // GetFontMap, GetFontLib and the destructor test or delete this pointer, so it must not keep
    // the old address.
    m_kit->loader = nullptr;
    FlashRenderSnapshotImpl::TrimPool();
    m_initialised = 0;
    if (FlashDevice* device = FlashDevice::Get())
        device->RemoveResetCallbacks(&FlashManager::OnDeviceLost, &FlashManager::OnDeviceResetCallback, this);
}

// Loads an instance without activating it; an unbound handle gives null. The shared icon movie is
// made on the way when it is missing. If that fails the requested movie still loads, and the next
// call tries the icons again.
DUIMovieInstance* FlashManager::CreateMovieInstance(RsRef<DUIMovie> handle, s32 priorityClass, bool holdTextures)
{
    if (!handle.IsValid())
        return nullptr;
    if (m_sharedIconMovie == nullptr)
    {
        std::lock_guard guard(Lock());
        if (m_sharedIconMovie == nullptr)
        {
            const RsRef<DUIMovie> icons(RsHandle(
                UiResources::Lookup("UI/Flash/PC_PhysicalInputIcons/PC_PhysicalInputIcons", DUIMovie::ClassName())));
            if (icons.IsValid())
            {
                auto* shared = new (Memory::Alloc(sizeof(DUIMovieInstance), MemoryTag::App)) DUIMovieInstance();
                if (shared->Load(icons, 3, holdTextures))
                    m_sharedIconMovie = shared;
                else
                {
                    // A failed Load may have taken some resources already, so they are unloaded
                    // before the instance is destroyed and its memory freed.
                    shared->UnloadResources();
                    shared->~DUIMovieInstance();
                    Memory::Free(shared);
                }
            }
        }
    }
    auto* instance = new (Memory::Alloc(sizeof(DUIMovieInstance), MemoryTag::App)) DUIMovieInstance();
    if (!instance->Load(handle, priorityClass, true))
    {
        instance->UnloadResources();
        instance->~DUIMovieInstance();
        Memory::Free(instance);
        return nullptr;
    }
    return instance;
}

// The instance stays in m_sharedMovies until Destroy, so the caller must not release it.
DUIMovieInstance* FlashManager::AddSharedMovie(RsRef<DUIMovie> handle)
{
    DUIMovieInstance* instance = CreateMovieInstance(handle, 1, true);
    if (instance != nullptr)
        m_sharedMovies.Add(instance);
    return instance;
}

// A timer at zero falls to zero or below with the next delta, so both groups step in their next
// UpdateMovies call and a newly opened movie does not wait out a running interval.
void FlashManager::ResetGroupTimers()
{
    for (float& timer : m_groupTimers)
        timer = 0.0f;
}

// On success the same instance comes back activated. When Activate fails the instance is destroyed
// here, so the caller must go on with the returned pointer and forget its own.
DUIMovieInstance* FlashManager::ActivateMovie(DUIMovieInstance* instance, RsRef<DUIMovie> handle, s32 priority,
                                              bool streamImages)
{
    if (instance == nullptr || !handle.IsValid())
        return nullptr;
    if (instance->Activate(*this, handle, priority, streamImages))
    {
        ResetGroupTimers();
        return instance;
    }
    instance->UnloadResources();
    instance->~DUIMovieInstance();
    Memory::Free(instance);
    return nullptr;
}

DUIMovieInstance* FlashManager::OpenMovie(RsRef<DUIMovie> handle, bool streamImages, s32 priority)
{
    FlashManager* manager = s_instance;
    if (manager == nullptr)
        return nullptr;
    DUIMovieInstance* instance = manager->CreateMovieInstance(handle, 3, !streamImages);
    // A failed load needs no test of its own, as ActivateMovie passes a null instance through as
    // null.
    return manager->ActivateMovie(instance, handle, priority, streamImages);
}

// Keeps the update list in ascending priority, with equal priorities in order of arrival. With 0,
// 16, 16, 100 in the list, a new 16 moves past the 100 only and goes in at index 3. RenderMovies
// walks the list in this order, so higher priorities are recorded later.
void FlashManager::ListMovie(DUIMovieInstance* instance)
{
    u32 at = m_updateList.Count();
    while (at > 0 && m_updateList[at - 1]->priority > instance->priority)
        --at;
    m_updateList.InsertAt(at, instance);
}

// Releases a movie in one of three ways: a movie that was only loaded is destroyed on the spot,
// one released during an update is queued, and a listed one is moved to the pending list. The slot
// is cleared only when the movie is destroyed before the return. In the other cases the caller has
// to drop its pointer itself.
void FlashManager::ReleaseMovie(DUIMovieInstance** slot, bool atOnce)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    DUIMovieInstance* instance = *slot;
    // An instance that was loaded but never activated is in none of the lists, so there is nothing
    // to take it out of.
    if (instance->name.IsEmpty() && instance->group == DUIMovieInstance::kGroupLoaded)
    {
        instance->UnloadResources();
        instance->~DUIMovieInstance();
        Memory::Free(instance);
        *slot = nullptr;
        return;
    }
    std::lock_guard guard(Lock());
    // UpdateMovies is walking m_updateList by index, and this movie may be the very one being
    // stepped. Removing or freeing it now would pull it from under the loop.
    if (m_inUpdate != 0)
    {
        (atOnce ? m_clearingReleaseQueue : m_releaseQueue).Add(instance);
        return;
    }
    const s32 index = m_updateList.Find(instance);
    // Only a movie still in the list becomes pending, so a second release of one already pending
    // does not add it again.
    if (index >= 0)
    {
        m_updateList.RemoveAt(u32(index));
        instance->visible = 0;
        instance->requestedVisible = 0;
        m_pendingReleases.Add(instance);
    }
    if (atOnce)
    {
        // Destroys everything pending, not just this movie. Without atOnce the movie waits for the
        // start of the next update.
        ProcessReleases();
        *slot = nullptr;
    }
}

// Works on m_inputFocus, not on m_updateList. The last entry has the focus, so a newly added movie
// takes it from the one before. A movie already in the list keeps its place and gives false.
bool FlashManager::AddToUpdateList(DUIMovieInstance* instance)
{
    std::lock_guard guard(Lock());
    if (m_inputFocus.Find(instance) >= 0)
        return false;
    m_inputFocus.Add(instance);
    return true;
}

// Like AddToUpdateList this touches the focus list only: the movie is still advanced and drawn. If
// it was last, the focus goes back to the one before it.
bool FlashManager::RemoveFromUpdateList(DUIMovieInstance* instance)
{
    std::lock_guard guard(Lock());
    return m_inputFocus.Remove(instance);
}

// The focus list and the command handler keep raw pointers, so both forget the movie before its
// memory is freed. It runs before the update loop starts, never from inside it.
void FlashManager::ProcessReleases()
{
    std::lock_guard guard(Lock());
    for (DUIMovieInstance* instance : m_pendingReleases)
    {
        m_inputFocus.Remove(instance);
        if (m_kit->commandHandler != nullptr)
            m_kit->commandHandler->ForgetMovie(instance);
        instance->UnloadResources();
        instance->~DUIMovieInstance();
        Memory::Free(instance);
    }
    m_pendingReleases.Resize(0);
}

// Must run after m_inUpdate is cleared. Otherwise ReleaseMovie would put each movie straight back
// into the queue and this loop would not end.
void FlashManager::FlushReleaseQueue(bool atOnce)
{
    Array<DUIMovieInstance*>& queue = atOnce ? m_clearingReleaseQueue : m_releaseQueue;
    while (!queue.IsEmpty())
    {
        DUIMovieInstance* instance = queue.Last();
        queue.RemoveAt(queue.Count() - 1);
        // The slot is a local copy, so the pointer held by whoever asked for the release is not
        // cleared.
        ReleaseMovie(&instance, atOnce);
    }
}

// Two opposite corners are converted to screen space and then sorted on each axis, since the
// conversion or the caller may give them in either order. With ax 300 and bx 100 the area runs
// from 100 to 300. Without the sorting IsPointInClickArea would never match it.
void FlashManager::SetClickArea(u32 id, const DUIMovieInstance& movie, float x1, float y1, float x2, float y2)
{
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
    movie.MovieToScreen(x1, y1, ax, ay);
    movie.MovieToScreen(x2, y2, bx, by);
    FlashClickArea area;
    area.minX = ax < bx ? ax : bx;
    area.minY = ay < by ? ay : by;
    area.maxX = ax < bx ? bx : ax;
    area.maxY = ay < by ? by : ay;
    m_clickAreas.Set(id, area);
}

void FlashManager::RemoveClickArea(u32 id)
{
    m_clickAreas.Remove(id);
}

bool FlashManager::IsPointInClickArea(float x, float y) const
{
    for (const auto& entry : m_clickAreas)
    {
        const FlashClickArea& area = entry.value;
        // All four edges count as inside, so an area of zero width still matches a point exactly
        // on it.
        if (x >= area.minX && x <= area.maxX && y >= area.minY && y <= area.maxY)
            return true;
    }
    return false;
}

void FlashManager::OnDeviceLost(void* context)
{
    auto* manager = static_cast<FlashManager*>(context);
    // On the thread that resets the device: the renderer's buffers must be gone before it does.
    if (GFxRendererWrapperLW* recorder = manager->m_kit->recorder)
        recorder->ReleaseDeviceResources();
    // Only the device resources are handled on this thread. The recorder's flush is left to
    // HandleDeviceEvents, which runs under the lock in the next update.
    manager->m_deviceLost.store(true, std::memory_order_release);
}

void FlashManager::OnDeviceResetCallback(void* context)
{
    auto* manager = static_cast<FlashManager*>(context);
    if (GFxRendererWrapperLW* recorder = manager->m_kit->recorder)
        recorder->RestoreDeviceResources();
    // Published after the resources are restored, so the update that sees the flag also sees them
    // in place.
    manager->m_deviceReset.store(true, std::memory_order_release);
}

// The second half of a reset, run from the update and under the lock because it walks the movie
// list. Each listed movie sets up its viewport again.
void FlashManager::OnDeviceReset()
{
    std::lock_guard guard(Lock());
    if (m_kit->recorder != nullptr)
        m_kit->recorder->OnDeviceReset();
    for (DUIMovieInstance* instance : m_updateList)
        instance->SetupViewport();
}

void FlashManager::HandleDeviceEvents()
{
    // The lost work runs before the reset work when both came since the last update.
    if (m_deviceLost.exchange(false, std::memory_order_acq_rel) && m_kit->recorder != nullptr)
        m_kit->recorder->Flush();
    // The exchange reads and clears the flag in one step, so a reset that arrives just afterwards
    // is kept for the next update.
    if (m_deviceReset.exchange(false, std::memory_order_acq_rel))
        OnDeviceReset();
}

void FlashManager::CopyGroupInput(s32 group)
{
    // The active device's frame (all devices together while none is active; an empty one when the
    // active index names no device), stepped as one 30 Hz frame; the per-frame mouse movement is
    // consumed by it.
    Input& input = Input::Get();
    PlayerInput& record = m_groupInput[group];
    record.State = input.GetActivePlayerInput().State;
    record.Update(kStepTime);
    input.ClearMouseMovement(1);
}

// Advances one group by at most one fixed step per call. The group's timer decides whether a step
// is due, unless it is forced; input, device events, pending releases and queued commands are then
// dealt with before the movies are stepped. Releases asked for meanwhile are carried out at the
// end, outside the lock.
void FlashManager::UpdateMovies(s32 group, float deltaSeconds, bool force)
{
    if (group < 0 || group >= s32(kGroupCount))
        return;
    // Limits how far a long frame can push the timer below zero, and so how many later calls would
    // step just to catch up.
    if (deltaSeconds > kMaxStep)
        deltaSeconds = kMaxStep;
    float& timer = m_groupTimers[group];
    if (force)
    {
        // Forcing steps now and puts the next timed step a full interval away.
        timer = kStepTime;
    }
    else
    {
        // The remainder is carried over, which keeps the average rate at 30 steps a second. With
        // 0.010 s left and a frame of 0.016 s the timer reaches -0.006, a step runs, and 0.0333 is
        // added, leaving about 0.027.
        timer -= deltaSeconds;
        if (timer > 0.0f)
            return;
        timer += kStepTime;
    }
    if (Thread::IsMainThread())
        CopyGroupInput(group);
    {
        std::lock_guard guard(Lock());
        if (m_initialised == 0)
            return;
        HandleDeviceEvents();
        // From here on ReleaseMovie only queues, which also covers releases made by the queued
        // commands below.
        m_inUpdate = 1;
        ProcessReleases();
        if (Thread::IsMainThread() && m_kit->commandHandler != nullptr)
            m_kit->commandHandler->RunQueuedCommands();
        // The count is read again on each pass because a command from a movie may open another one
        // during the loop.
        for (u32 i = 0; i < m_updateList.Count(); ++i)
        {
            DUIMovieInstance* instance = m_updateList[i];
            // Done before the group test, so a visibility request takes effect in the next step of
            // either group.
            if (instance->visible != instance->requestedVisible)
                instance->visible = instance->requestedVisible;
            if (instance->visible == 0 || instance->group != group || instance->view->view == nullptr)
                continue;
            SetCurrentMovie(instance);
            // A movie gets no input until it has been advanced once; the lines after Advance lift
            // this.
            if (instance->view->advanced != 0 && instance->view->waitingFirstStep == 0)
            {
                // Only the newest movie that asked for the focus hears the navigator.
                if (instance->navigatorInput != 0)
                {
                    // With an empty focus list each navigator movie is fed. A navigator movie
                    // without the focus gets no mouse input either, since that branch is for
                    // movies that do not use the navigator.
                    if (m_inputFocus.IsEmpty() || m_inputFocus[m_inputFocus.Count() - 1] == instance)
                        FeedNavigator(*instance);
                }
                else if (instance->mouseInput != 0)
                    instance->FeedMouse();
            }
            // The step is fixed and does not depend on deltaSeconds, which only drives the timer.
            instance->view->view->Advance(kStepTime, 0);
            instance->view->advanced = 1;
            instance->view->waitingFirstStep = 0;
        }
        SetCurrentMovie(nullptr);
        m_inUpdate = 0;
    }
    if (Thread::IsMainThread())
    {
        // The lock is released and m_inUpdate is zero by now, so these releases go through. Movies
        // from the first queue are destroyed at once, while those from the second become pending
        // until the next update. An update on another thread leaves both queues for the main
        // thread.
        FlushReleaseQueue(true);
        FlushReleaseQueue(false);
    }
}

// Given a list, it records those movies whatever their non-negative priority. Given none, it takes
// the update list from priority 16 on: a listed movie of priority 10 is left out of the frame but
// is still recorded when named explicitly.
FlashRenderSnapshotImpl* FlashManager::RenderMovies(u32 count, DUIMovieInstance* const* list)
{
    std::lock_guard guard(Lock());
    if (m_initialised == 0 || m_kit->recorder == nullptr)
        return nullptr;
    DUIMovieInstance* const* movies = list != nullptr ? list : m_updateList.Data();
    const u32 movieCount = list != nullptr ? count : m_updateList.Count();
    const s32 minimum = list != nullptr ? 0 : 16;
    for (u32 i = 0; i < movieCount; ++i)
    {
        DUIMovieInstance* instance = movies[i];
        // A movie that has not been advanced yet has no first step to show and is skipped.
        if (instance == nullptr || instance->visible == 0 || instance->view->advanced == 0 ||
            instance->priority < minimum || instance->view->view == nullptr)
            continue;
        instance->view->view->Display();
    }
    // Closes the frame even when no movie was displayed, so the next recording starts afresh.
    return m_kit->recorder->CloseFrame();
}

namespace
{
// The frame's 2D layer: every movie of the update list from priority 16 on, recorded on the main
// thread while the scene frame is built. None while the loading screen shows: its thread plays
// the recordings in their order, and a frame recorded meanwhile would be played by it undrawn.
FlashRenderSnapshot* RecordFrameMovies()
{
    if (const SceneGraph* graph = SceneGraph::Get(); graph != nullptr && graph->IsLoadingScreenUp())
        return nullptr;
    FlashManager* manager = FlashManager::Get();
    return manager != nullptr ? manager->RenderMovies(0, nullptr) : nullptr;
}

// The application frame's view of the Flash layer. The frame advances the simulation-rate group
// (only when a simulation step happened) and then the frame-rate group, each in its own call.
class FlashLayer final : public AppFlashLayer
{
public:
    // The language is set before the manager is made, ahead of the font and translator set-up in
    // Init.
    void Create(lua_State* state) override
    {
        // The layer serves the program, whose application is a GameApp.
        if (const LWApp* app = LWApp::Get())
            FlashFSCommandHandler::SetConfiguredLanguage(static_cast<const GameApp*>(app)->GetSettings().languageIndex);
        if (FlashManager* manager = FlashManager::Create(state))
            manager->Init();
    }
    void AdvanceMovies(float dt, bool ticked) override
    {
        FlashManager* manager = FlashManager::Get();
        if (manager == nullptr)
            return;
        // In a frame with a simulation step the first call sets the flag and steps group 0, and
        // the second clears it and forces group 1. In a frame without one, the single call goes
        // straight to group 1 and obeys its timer.
        if (ticked && !m_simulationGroupDone)
        {
            m_simulationGroupDone = true;
            manager->UpdateMovies(0, dt, true);
            return;
        }
        m_simulationGroupDone = false;
        manager->UpdateMovies(1, dt, ticked);
    }
    void Shutdown() override { FlashManager::Destroy(); }
    // The movie is loaded but not activated, and stays in memory until the layer shuts down. False
    // means it could not be loaded.
    bool KeepMovie(const char* name) override
    {
        FlashManager* manager = FlashManager::Get();
        if (manager == nullptr || name == nullptr)
            return false;
        const RsRef<DUIMovie> movie(RsHandle(UiResources::Lookup(name, DUIMovie::ClassName())));
        return manager->AddSharedMovie(movie) != nullptr;
    }

    void SetDefaultControllerIcons(const char* suffix) override
    {
        if (FlashManager* manager = FlashManager::Get())
            manager->SetGamepadIconSuffix(suffix);
    }
    // Null outside a movie's step, because UpdateMovies clears the current movie after its loop.
    // The text belongs to the movie and must not be kept beyond its life.
    const char* GetCurrentMovieName() const override
    {
        const FlashManager* manager = FlashManager::Get();
        const DUIMovieInstance* current = manager != nullptr ? manager->GetCurrentMovie() : nullptr;
        return current != nullptr ? current->name.CStr() : nullptr;
    }
    AppMovie* OpenMovie(const char* name, s32 priority, bool captureInput) override
    {
        if (FlashManager::Get() == nullptr || name == nullptr)
            return nullptr;
        const RsRef<DUIMovie> handle(RsHandle(UiResources::Lookup(name, DUIMovie::ClassName())));
        DUIMovieInstance* instance = FlashManager::OpenMovie(handle, false, priority);
        if (instance == nullptr)
        {
            Log::Get().Printf(kLogAlways, kLogWarning, "Flash: movie \"%s\" could not be opened", name);
            return nullptr;
        }
        // The movie may already be in the update list, so its fields are changed under the lock.
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        instance->group = 1; // advanced at frame rate
        instance->visible = 1;
        // Both fields are needed: UpdateMovies copies requestedVisible over visible, and a zero
        // here would hide the movie again at its next step.
        instance->requestedVisible = 1;
        // A movie that captures the input hears the navigator while it holds the focus.
        if (captureInput)
        {
            instance->navigatorInput = 1;
            (void)FlashManager::Get()->AddToUpdateList(instance);
        }
        Log::Get().Printf(kLogAlways, kLogTrace, "Flash: movie \"%s\" opened", name);
        return ToApp(instance);
    }
    void ReleaseMovie(AppMovie* movie) override
    {
        DUIMovieInstance* instance = FromApp(movie);
        // Only the local pointer can be cleared, so the caller must treat its handle as spent. A
        // null handle is ignored.
        if (FlashManager* manager = FlashManager::Get())
            manager->ReleaseMovie(&instance, false);
    }
    // Gives or takes the input focus; a movie that is not listed here still advances.
    void ListForUpdate(AppMovie* movie, bool listed) override
    {
        FlashManager* manager = FlashManager::Get();
        if (manager == nullptr || movie == nullptr)
            return;
        if (listed)
            (void)manager->AddToUpdateList(FromApp(movie));
        else
            (void)manager->RemoveFromUpdateList(FromApp(movie));
    }
    void AdvanceMovie(AppMovie* movie, float dt) override
    {
        if (movie == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        // Passes the caller's dt straight to the movie, outside the group timers and their fixed
        // step.
        FromApp(movie)->Advance(dt);
    }
    bool GotoMovieLabel(AppMovie* movie, const char* label) override
    {
        if (movie == nullptr || label == nullptr)
            return false;
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        DUIMovieInstance* instance = FromApp(movie);
        const bool found = instance->GotoLabel(label);
        Log::Get().Printf(kLogAlways, found ? kLogTrace : kLogWarning, "Flash: movie \"%s\" %s label \"%s\"",
                          instance->name.CStr(), found ? "at" : "has no", label);
        return found;
    }
    void SetMovieBool(AppMovie* movie, const char* variable, bool value) override
    {
        if (movie == nullptr || variable == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        FromApp(movie)->SetVariableBool(Name::Intern(variable), value);
    }
    void SetMovieNumber(AppMovie* movie, const char* variable, float value) override
    {
        if (movie == nullptr || variable == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        FromApp(movie)->SetVariableNumber(Name::Intern(variable), value);
    }
    void SetMovieText(AppMovie* movie, const char* variable, const char* value) override
    {
        if (movie == nullptr || variable == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        // A null value clears the text instead of being passed on.
        FromApp(movie)->SetVariableString(Name::Intern(variable), value != nullptr ? value : "");
    }
    void SetMovieFlag(const char* movie, const char* variable, bool value) override
    {
        FlashManager* manager = FlashManager::Get();
        if (manager == nullptr || movie == nullptr || variable == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> hold(FlashManager::Lock());
        const Name path = Name::Intern(variable);
        // Sets the flag on each listed movie of that name, not just the first, since the same
        // movie can be open more than once. The comparison is case-sensitive, and no match is
        // silently ignored.
        for (DUIMovieInstance* instance : manager->GetUpdateList())
            if (std::strcmp(instance->name.CStr(), movie) == 0)
                instance->SetVariableBool(path, value);
    }

private:
    // The frame holds the layer's instances as opaque handles.
    static AppMovie* ToApp(DUIMovieInstance* instance) { return reinterpret_cast<AppMovie*>(instance); }
    // Only a handle that came from ToApp may be passed, as the cast checks nothing. Null stays
    // null.
    static DUIMovieInstance* FromApp(AppMovie* movie) { return reinterpret_cast<DUIMovieInstance*>(movie); }

    // Carries over from one AdvanceMovies call to the next to tell the two calls of a frame apart.
    bool m_simulationGroupDone = false;
};
} // namespace

// Only hooks the layer into the application; the manager itself is made later, in
// FlashLayer::Create. The layer is static because AppLayers keeps a plain pointer to it.
void RegisterFlashLayer()
{
    static FlashLayer s_layer;
    AppLayers::Get().flash = &s_layer;
    SceneFrame::SetFlashSource(&RecordFrameMovies);
    RegisterFlashTextures();
    FlashScript::RegisterFunctions();
}
