#pragma once

#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneManager.h"
#include "reflection/RsRef.h"

class Cutscene;
class DUIMovie;
class DUIMovieInstance;

// Shows a Flash movie over the cutscene from its start until the cutscene's playing copy goes; a
// skipped cutscene shows none. An opaque movie hides the scene behind it.
class CcPlayFlashMovie final : public InstantCutsceneCommand<CcPlayFlashMovie, 0xB010>
{
    QUILL_RTTI(CcPlayFlashMovie)
public:
    RsRef<DUIMovie> FlashMovie;
    Name InitialFrame;
    bool Transparent = true;

    ~CcPlayFlashMovie() override;
    void Start() override;

    DUIMovieInstance* GetMovie() const { return m_movie; }
    static void DeclareAttributes(AttributeArray& list);

private:
    DUIMovieInstance* m_movie = nullptr;
};

// Stands for a pre-rendered video: no player exists, so it only keeps the skip button unread for
// a while when the video could not be cancelled into a skip. The flags are kept for a player.
class CcPlayVideo final : public InstantCutsceneCommand<CcPlayVideo, 0x9050>
{
    QUILL_RTTI(CcPlayVideo)
public:
    static constexpr s32 kSkipDelayUpdates = 30;

    Name VideoFile;
    bool AllowPause = true;
    bool AllowCancel = true;
    bool SkipCutscenesOnCancel = false;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Starts another cutscene beside this one, at a world origin or one relative to this cutscene's,
// with this cutscene's actors, domain, team and world. With StopOnCutsceneEnd the vignette is
// skipped and stopped when this cutscene's playing copy goes.
class CcPlayVignette final : public InstantCutsceneCommand<CcPlayVignette, 0x9065>,
                             public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CcPlayVignette)
public:
    RsRef<Cutscene> Name_;
    vec3 OriginPosition{0.0f, 0.0f, 0.0f};
    vec3 OriginOrientation{0.0f, 0.0f, 0.0f}; // Euler angles, degrees
    bool OriginRelative = false;
    bool StopOnCutsceneEnd = true;

    ~CcPlayVignette() override;
    void Start() override;
    void OnCutsceneFinished() override {}

    static void DeclareAttributes(AttributeArray& list);
};
