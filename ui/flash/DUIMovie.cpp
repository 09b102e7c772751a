/*
 * Turns a Flash movie resource into a running screen and passes values and commands to it. Load
 * notes the resource's textures and import file and asks for them in the background; Activate then
 * creates the kit's definition and view, and lists the instance with the manager. Once a view
 * exists, the setters, the frame commands and Advance act on it under the manager's lock, and most
 * of them do nothing without one. UnloadResources undoes the holds and the kit references and has
 * to come before destruction.
 */
#include "ui/flash/DUIMovie.h"

#include "core/Memory.h"
#include "core/Thread.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "ui/FlashManager.h"
#include "ui/UiResources.h"
#include "ui/flash/FlashFSCommandHandler.h"
#include "ui/flash/FlashPaths.h"
#include "ui/flash_render/FlashDevice.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

void DUIMovie::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("FlashFile", false, QUILL_MEMBER_POSITION(DUIMovie, FlashFile)));
    list.Add(
        new ReferenceAttribute<Array<RsRef<Texture>>>("Textures", false, QUILL_MEMBER_POSITION(DUIMovie, Textures)));
}
QUILL_RTTI_DEFINE(DUIMovie, RTTIObject, MemoryTag::Flash, RTTICreate<DUIMovie>, &DUIMovie::DeclareAttributes, nullptr)

namespace
{
RsObjectManager<DUIMovie> s_duiMovieManager(MemoryTag::Flash);
RsTypeDescriptor s_duiMovieType = {"DUIMovie", "dui", "DUIMovie", u32(sizeof(DUIMovie)), 0,
                                   0,          0,     0,          &s_duiMovieManager};

// Returns a pointer into the given text, so it lives only as long as the path does. Both
// separators count and the later one wins: "ui/menus\main.gfx" gives "main.gfx", while a path
// ending in a separator gives an empty text.
const char* FileNamePart(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* separator = slash > backslash ? slash : backslash;
    return separator != nullptr ? separator + 1 : path;
}
} // namespace

void DUIMovie::Register()
{
    static std::atomic<bool> s_registered{false};
    // The exchange lets just the first caller through, so repeated calls register nothing twice.
    if (s_registered.exchange(true))
        return;
    (void)StaticType();
    UiResources::RegisterType(s_duiMovieType, &DUIMovie::GetAttributes, &RsWriteObject<DUIMovie>,
                              &RsReadObject<DUIMovie>);
    // Movie handles read from text (a cutscene's movie command) name movies of this type.
    RsHandleWord::BindHandleTypes<DUIMovie>(Rs_DescriptorRegistry::FindByName(s_duiMovieType.typeName));
}

// A non-null result has to be paired with a Release of the same handle. Both functions skip
// invalid handles.
DUIMovie* DUIMovie::Acquire(RsRef<DUIMovie> handle)
{
    return handle.IsValid() ? static_cast<DUIMovie*>(UiResources::Acquire(handle.GetWord(), ClassName())) : nullptr;
}

void DUIMovie::Release(RsRef<DUIMovie> handle)
{
    if (handle.IsValid())
        UiResources::Release(handle.GetWord(), ClassName());
}

DUIMovieInstance::DUIMovieInstance() : view(new (Memory::Alloc(sizeof(DUIMovieView), MemoryTag::Flash)) DUIMovieView())
{
}

// Makes no Drop calls: textures and the import file are given back by UnloadResources. The view
// was built by placement new in Memory::Alloc storage, so it needs the explicit destructor call
// and Memory::Free instead of delete.
DUIMovieInstance::~DUIMovieInstance()
{
    if (view != nullptr)
    {
        GRelease(view->view);
        GRelease(view->definition);
        view->~DUIMovieView();
        Memory::Free(view);
    }
}

// Creates no kit objects; that is left to Activate. False means the resource could not be
// acquired, and then nothing is held and the group is unchanged.
bool DUIMovieInstance::Load(RsRef<DUIMovie> handle, s32 priorityClass, bool holdTextures)
{
    DUIMovie* movie = DUIMovie::Acquire(handle);
    if (movie == nullptr)
        return false;
    if (holdTextures)
        HoldTextures(movie->Textures, priorityClass);
    group = kGroupLoaded;
    String mapped(MemoryTag::Flash);
    FlashPaths::MapPath(movie->FlashFile.Text(), mapped);
    // The library file the movie imports from is held, and loads in the background, until the
    // movie is bound.
    importFile = mapped.IsEmpty() ? RsHandle::kNone : UiResources::Lookup(mapped.CStr(), "Blob");
    UiResources::Hold(importFile, "Blob", kImportFilePriority);
    // The acquisition was needed only to read the resource's fields; the texture and import file
    // holds outlast it.
    DUIMovie::Release(handle);
    return true;
}

u32 DUIMovieInstance::HoldTextures(const Array<RsRef<Texture>>& held, s32 priorityClass)
{
    // A screen made ahead of its use asks for its textures in the background; none is waited for.
    static constexpr u32 kClassPriorities[4] = {10, 100, 500, 1000};
    // Classes outside 0..3 are clamped to the nearest end: -1 asks at 10 and 7 asks at 1000.
    const u32 level = kClassPriorities[priorityClass < 0 ? 0 : priorityClass > 3 ? 3 : priorityClass];
    for (const RsRef<Texture>& texture : held)
    {
        // An invalid handle is kept but neither referenced nor loaded.
        textures.Add(texture);
        if (texture.IsValid())
            UiResources::Hold(texture.GetWord(), "Texture", level);
    }
    // Invalid handles are included in this count.
    return held.Count();
}

void DUIMovieInstance::DropImportFile()
{
    UiResources::Drop(importFile, "Blob");
    importFile = RsHandle::kNone;
}

void DUIMovieInstance::UnloadResources()
{
    // Mirrors HoldTextures: one Drop for each valid handle. Freeing the array afterwards keeps a
    // second call from dropping them again.
    for (const RsRef<Texture>& texture : textures)
        if (texture.IsValid())
            UiResources::Drop(texture.GetWord(), "Texture");
    textures.Free();
    DropImportFile();
    if (view != nullptr)
    {
        // The cached handles were created by this view and mean nothing once it is gone.
        view->handles.Clear();
        GRelease(view->view);
        GRelease(view->definition);
    }
    name.Free();
}

// On failure the instance is not listed, and whatever textures and import file it holds stay held
// until UnloadResources.
bool DUIMovieInstance::Activate(FlashManager& manager, RsRef<DUIMovie> handle, s32 newPriority, bool stream)
{
    group = 0;
    DUIMovie* movie = DUIMovie::Acquire(handle);
    if (movie == nullptr)
        return false;
    streamImages = stream ? 1 : 0;
    name.Assign(FileNamePart(movie->FlashFile.Text()));
    priority = newPriority;
    // An instance loaded with its textures already holds them; asking again would add a second set
    // of holds. One loaded without them gets them here at class 3, priority 1000.
    if (textures.IsEmpty())
        HoldTextures(movie->Textures, 3);

    // Declared before the guard, so it is destroyed after it: the lock is let go first, then the
    // borrow ends. Both last until the function returns, so the listing below also happens under
    // the lock.
    FlashDeviceBorrow borrow;
    std::lock_guard guard(FlashManager::Lock());
    manager.Init();
    manager.ProcessReleases();
    FlashKitState& kit = manager.GetKitState();
    const char* file = movie->FlashFile.Text();
    // Also fills view->info, whose stage size MovieToScreen needs.
    bool ok = file[0] != 0 && kit.loader != nullptr && kit.loader->GetMovieInfo(file, &view->info);
    if (ok)
    {
        manager.SetCurrentMovie(this);
        GFxMovieDef* definition = kit.loader->CreateMovie(file);
        GRelease(view->definition);
        view->definition = definition;
        if (definition != nullptr)
        {
            definition->GetStateBag().SetState(GFxState_FSCommandHandler, kit.commandHandler);
            GFxMovieView* created = definition->CreateInstance(false);
            GRelease(view->view);
            view->view = created;
        }
        // The definition is tested as well because view->view could still be one from an earlier
        // activation when no new definition was made.
        ok = definition != nullptr && view->view != nullptr;
        manager.SetCurrentMovie(nullptr);
    }
    if (ok)
    {
        view->view->SetBackgroundAlpha(transparent != 0 ? 0.0f : 1.0f);
        view->view->SetBackgroundColor(0);
        view->viewport.flags = 2;
        SetupViewport();
        visible = 1;
        requestedVisible = 1;
    }
    DUIMovie::Release(handle);
    if (!ok)
        return false;
    manager.ListMovie(this);
    DropImportFile(); // the movie is bound now
    return true;
}

void DUIMovieInstance::SetupViewport()
{
    u32 width = 1280;
    u32 height = 720;
    if (FlashDevice* device = FlashDevice::Get())
        device->GetScreenSize(width, height);
    // The threshold lies between 4:3 and 16:9: 1024x768 gives 1.33 and is stretched to fit,
    // 1280x720 gives 1.78 and keeps the movie's proportions.
    widescreen = height != 0 && float(width) / float(height) > 1.5f ? 1 : 0;
    view->viewport.bufferWidth = s32(width);
    view->viewport.bufferHeight = s32(height);
    view->viewport.aspectRatio = 1.0f;
    view->viewport.scale = 1.0f;
    view->viewport.left = 0;
    view->viewport.top = 0;
    view->viewport.width = s32(width);
    view->viewport.height = s32(height);
    if (view->view != nullptr)
    {
        view->view->SetViewport(view->viewport);
        view->view->SetViewScaleMode(widescreen != 0 ? GFxMovieView::SM_ShowAll : GFxMovieView::SM_ExactFit);
        view->view->SetViewAlignment(0);
    }
}

// Scales both axes by screen height over stage height; in exact-fit mode x is then worked out
// again so that the central 4:3 part of the stage spans the screen width.
void DUIMovieInstance::MovieToScreen(float x, float y, float& outX, float& outY) const
{
    u32 width = 1280;
    u32 height = 720;
    if (FlashDevice* device = FlashDevice::Get())
        device->GetScreenSize(width, height);
    const float stageHeight = float(view->info.height > 0 ? view->info.height : 1);
    const float scale = float(height) / stageHeight;
    outX = x * scale;
    outY = y * scale;
    if (view->view != nullptr && view->view->GetViewScaleMode() == GFxMovieView::SM_ExactFit)
    {
        // For a 1280x720 stage on a 1024x768 screen this is 960 and the offset below is 640 - 480
        // = 160. Stage x 160 then maps to 170.67 - 170 = 0.67, about the left edge, and x 640 to
        // 512.67, about the middle.
        const s32 w43 = s32(float(view->info.height) * 1.3333334f + 0.5f);
        // A stage without height would divide by zero below; the plain scaled values stand.
        if (w43 <= 0)
            return;
        const s32 offset = view->info.width / 2 - w43 / 2;
        outX = x * float(width) / float(w43) - float(s32(float(offset) * float(width) / float(w43)));
    }
}

void DUIMovieInstance::Advance(float deltaSeconds)
{
    FlashManager* manager = FlashManager::Get();
    if (manager == nullptr)
        return;
    {
        std::lock_guard guard(FlashManager::Lock());
        if (!manager->IsInitialised())
            return;
        manager->SetInUpdate(true);
        if (deltaSeconds > 33.333332f)
            deltaSeconds = 33.333332f;
        // A visibility request takes effect here, at the start of a step, so a movie hidden by it
        // is not advanced in that step.
        if (visible != requestedVisible)
            visible = requestedVisible;
        if (visible != 0 && view->view != nullptr)
        {
            manager->SetCurrentMovie(this);
            view->view->Advance(deltaSeconds, 0);
            view->advanced = 1;
        }
        manager->SetCurrentMovie(nullptr);
        manager->SetInUpdate(false);
    }
    // The inner scope has ended, so the queues are flushed without this function holding the lock,
    // and only on the main thread.
    if (Thread::IsMainThread())
    {
        manager->FlushReleaseQueue(true);
        manager->FlushReleaseQueue(false);
    }
}

// Index -1 sets the variable itself; 0 and above set an array element. The handle is looked up by
// path once and then reused from the cache.
void DUIMovieInstance::SetByName(const Name& path, s32 index, const GFxValue& value)
{
    std::lock_guard guard(FlashManager::Lock());
    if (view->view == nullptr || path.IsEmpty())
        return;
    s32* handle = view->handles.Find(path);
    if (handle == nullptr)
    {
        const s32 bound = view->view->CreateVariableHandle(path.Text());
        // A failed lookup is not cached, so a variable that appears later in the movie is found by
        // a later call.
        if (bound < 0)
            return;
        view->handles.Set(path, bound);
        handle = view->handles.Find(path);
    }
    view->view->SetVariableByHandle(*handle, index, value);
}

void DUIMovieInstance::SetVariableBool(const Name& path, bool value)
{
    SetByName(path, -1, GFxValue::Bool(value));
}
void DUIMovieInstance::SetVariableNumber(const Name& path, float value)
{
    SetByName(path, -1, GFxValue::Number(double(value)));
}
void DUIMovieInstance::SetVariableString(const Name& path, const char* value)
{
    SetByName(path, -1, GFxValue::String(value));
}
void DUIMovieInstance::SetVariableWideString(const Name& path, const char16_t* value)
{
    SetByName(path, -1, GFxValue::WString(value));
}
void DUIMovieInstance::SetArrayElementBool(const Name& path, s32 index, bool value)
{
    // A negative index is ignored, since SetByName would take -1 as the whole variable and
    // overwrite the array.
    if (index >= 0)
        SetByName(path, index, GFxValue::Bool(value));
}
void DUIMovieInstance::SetArrayElementNumber(const Name& path, s32 index, float value)
{
    if (index >= 0)
        SetByName(path, index, GFxValue::Number(double(value)));
}
void DUIMovieInstance::SetArrayElementString(const Name& path, s32 index, const char* value)
{
    if (index >= 0)
        SetByName(path, index, GFxValue::String(value));
}

// Passes the path to the kit on each call and leaves the handle cache alone, unlike the Name-based
// setters.
void DUIMovieInstance::SetWideStringAtPath(const char* path, const char16_t* value)
{
    std::lock_guard guard(FlashManager::Lock());
    if (view->view != nullptr)
        view->view->SetVariable(path, GFxValue::WString(value), GFxMovieView::SV_Normal);
}

bool DUIMovieInstance::GotoLabel(const char* label)
{
    std::lock_guard guard(FlashManager::Lock());
    return view->view != nullptr && view->view->GotoLabeledFrame(label, 0);
}

void DUIMovieInstance::Restart()
{
    std::lock_guard guard(FlashManager::Lock());
    if (view->view != nullptr)
    {
        view->view->GotoFrame(0);
        view->view->SetPlaying(true);
    }
}

void DUIMovieInstance::EnableMouse()
{
    std::lock_guard guard(FlashManager::Lock());
    if (view->view != nullptr)
        view->view->EnableMouse(true);
    // Set even without a view, so the flag alone does not show that the kit's mouse was enabled.
    mouseInput = 1;
}
