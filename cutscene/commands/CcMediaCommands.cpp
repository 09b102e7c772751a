/*
 * Lets a cutscene show a Flash movie, hold back its skip button for a video, and run a second
 * cutscene beside itself. The work is done in Start, and the movie and vignette commands give back
 * what they hold in their destructors. A Start that gives up early leaves the movie pointer or
 * vignette reference null, which the destructor takes to mean that there is nothing to undo.
 */
#include "cutscene/commands/CcMediaCommands.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "platform/flash/GFxPlayer.h"
#include "reflection/CoreAttributeValues.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"

#include <mutex>

// The pointer is null here if the command never started, was skipped or could not open its movie.
CcPlayFlashMovie::~CcPlayFlashMovie()
{
    if (m_movie == nullptr)
        return;
    // With the manager already gone there is nobody to hand the movie back to, and only the
    // pointer is dropped.
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(&m_movie, false);
    m_movie = nullptr;
}

void CcPlayFlashMovie::Start()
{
    // The check for a movie already held keeps a second Start from opening another one and losing
    // the pointer to the first.
    if (IsSkipped() || m_movie != nullptr)
        return;
    m_movie = FlashManager::OpenMovie(FlashMovie, false, 0x8000);
    if (m_movie == nullptr)
        return;
    // Shown from the manager's next update on.
    m_movie->requestedVisible = 1;
    const u8 transparent = Transparent ? 1 : 0;
    if (m_movie->transparent != transparent)
    {
        // The flag and the background of the view change under one lock, so code that takes the
        // same lock cannot see one without the other.
        std::lock_guard guard(FlashManager::Lock());
        m_movie->transparent = transparent;
        // Alpha 0 lets the scene show through and 1 covers it. The view may not exist yet, in
        // which case only the flag is set here.
        if (m_movie->view != nullptr && m_movie->view->view != nullptr)
            m_movie->view->view->SetBackgroundAlpha(Transparent ? 0.0f : 1.0f);
    }
    // An empty label leaves the movie at its own starting point. The result of the jump is
    // dropped, so the movie stays open whatever it reports.
    if (!InitialFrame.IsEmpty())
        (void)m_movie->GotoLabel(InitialFrame.Text());
}

void CcPlayFlashMovie::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Flash Movie", "Loads and plays a flash movie over the top of a cutscene", "Global");
    DeclareCommandAttribute<RsRef<DUIMovie>>(list, "FlashMovie", QUILL_MEMBER_POSITION(CcPlayFlashMovie, FlashMovie),
                                             "The .DUI flash movie to play.", "DUIFilename:RsRef<DUIMovie>");
    DeclareCommandAttribute<Name>(list, "InitialFrame", QUILL_MEMBER_POSITION(CcPlayFlashMovie, InitialFrame),
                                  "The first flash frame to start on.", "String:Name");
    // The "true" that ends the metadata agrees with the member's initial value in the class; a
    // change to one calls for the same change to the other.
    DeclareCommandAttribute<bool>(list, "Transparent", QUILL_MEMBER_POSITION(CcPlayFlashMovie, Transparent),
                                  "Whether to show the 3d scene behind the movie.", "Boolean:bool:true");
}

QUILL_RTTI_DEFINE(CcPlayFlashMovie, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlayFlashMovie>,
                  &CcPlayFlashMovie::DeclareAttributes, nullptr)

void CcPlayVideo::Start()
{
    // When cancelling the video would skip the cutscenes anyway, the skip button has no need to be
    // held back.
    if (VideoFile.IsEmpty() || SkipCutscenesOnCancel)
        return;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RaiseSkipDelay(kSkipDelayUpdates);
}

void CcPlayVideo::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Video", "Plays a .bik video file.", "Global");
    DeclareCommandAttribute<Name>(list, "VideoFile", QUILL_MEMBER_POSITION(CcPlayVideo, VideoFile),
                                  "Name of the video file to play.", "VideoFilename:Name");
    DeclareCommandAttribute<bool>(list, "AllowPause", QUILL_MEMBER_POSITION(CcPlayVideo, AllowPause),
                                  "If true, allow user input to pause video playback", "Boolean:bool:true");
    DeclareCommandAttribute<bool>(list, "AllowCancel", QUILL_MEMBER_POSITION(CcPlayVideo, AllowCancel),
                                  "If true, allow user input to cancel video playback", "Boolean:bool:true");
    DeclareCommandAttribute<bool>(
        list, "SkipCutscenesOnCancel", QUILL_MEMBER_POSITION(CcPlayVideo, SkipCutscenesOnCancel),
        "If true, and the user cancels video playback, all eligable cutscenes will also be skipped",
        "Boolean:bool:false");
}

// Undoes the registration made by Start and, if asked to, ends the vignette. A command that never
// started, or whose vignette could not be created, has nothing to undo.
CcPlayVignette::~CcPlayVignette()
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (!IsStarted() || !ref || !manager)
        return;
    CutsceneRef* vignette = ref;
    // The listener is removed even when the vignette plays on, since the manager was given a
    // pointer to this object. Doing it before the stop also keeps the stop from calling back into
    // a command that is being destroyed.
    manager->RemoveListener(this);
    ref = nullptr;
    // The vignette may have ended by itself in the meantime, and then there is nothing to stop.
    if (!StopOnCutsceneEnd || !manager->IsPlaying(vignette))
        return;
    if (Cutscene* instance = vignette->instance)
    {
        // The instance is marked before the stop below, so whatever the stop runs finds it already
        // skipped.
        instance->UpdateSkippable();
        instance->MarkSkipped();
    }
    manager->StopCutscene(vignette, true);
}

// Creates the vignette without starting it, fills in its placement and what it takes over from the
// current cutscene, and starts it last.
void CcPlayVignette::Start()
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (!Name_.IsValid() || !manager)
        return;
    CutsceneRef* vignette = manager->CreateCutsceneRef(Name_.GetWord(), false);
    // Everything below is written into the instance, so without one the command gives up while ref
    // is still null.
    if (!vignette || !vignette->instance)
        return;
    manager->AddListener(this);
    ref = vignette;

    vec3 position = OriginPosition;
    Euler angles(OriginOrientation.x, OriginOrientation.y, OriginOrientation.z);
    Cutscene* current = CutsceneHelpers::GetCurrentCutscene();
    if (OriginRelative && current)
    {
        // Position and angles are added component by component. An origin at (100, 0, 0) with
        // angles (0, 40, 0), and a vignette set to (5, 0, 0) and (0, 30, 0), give (105, 0, 0) and
        // (0, 70, 0). With no current cutscene the values are taken as world values.
        position = position + current->GetOrigin().Row(3);
        const Euler parent = Euler::FromMatrix(current->GetOrigin());
        angles = Euler(angles.x + parent.x, angles.y + parent.y, angles.z + parent.z);
    }
    Cutscene& instance = *vignette->instance;
    instance.SetOriginRotation(Euler::ToQuat(angles));
    instance.SetOriginPosition(position);
    if (current)
    {
        instance.domain = current->domain;
        instance.teamTypeOverride = current->teamTypeOverride;
        instance.CopyActorsFrom(*current);
        instance.worldIndex = current->worldIndex;
        // The vignette can be skipped only if this cutscene can, and never when it plays forever
        // or is marked Unskippable itself.
        instance.skippable = current->skippable && !(instance.playForever || instance.Unskippable);
    }
    // This has to stay last, so that the vignette's commands meet the final origin, actors and
    // world from the first one on.
    manager->StartCutsceneRef(vignette);
}

void CcPlayVignette::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Vignette", "Load and play another vignette", "Global");
    DeclareCommandAttribute<RsRef<Cutscene>>(list, "Name", QUILL_MEMBER_POSITION(CcPlayVignette, Name_),
                                             "The full resource name of the vignette to play (eg, the Ctsn file)",
                                             "Filename:RsRef<Cutscene>");
    DeclareCommandAttribute<vec3>(list, "OriginPosition", QUILL_MEMBER_POSITION(CcPlayVignette, OriginPosition),
                                  "The (x,y,z) world position where the vignette will be placed", "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, "OriginOrientation", QUILL_MEMBER_POSITION(CcPlayVignette, OriginOrientation),
                                  "The (x,y,z) Euler angle orientation for the vignette's local coordinate system",
                                  "Vector3:vec3");
    DeclareCommandAttribute<bool>(list, "OriginRelative", QUILL_MEMBER_POSITION(CcPlayVignette, OriginRelative),
                                  "If true, then OriginPosition and OriginOrientation are relative to this cutscene's "
                                  "origin",
                                  "Boolean:bool");
    DeclareCommandAttribute<bool>(list, "StopOnCutsceneEnd", QUILL_MEMBER_POSITION(CcPlayVignette, StopOnCutsceneEnd),
                                  "If true, the vignette is stopped and/or skipped along with the current cutscene",
                                  "Boolean:bool:true");
}

QUILL_RTTI_DEFINE(CcPlayVideo, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlayVideo>,
                  &CcPlayVideo::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcPlayVignette, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlayVignette>,
                  &CcPlayVignette::DeclareAttributes, nullptr)
