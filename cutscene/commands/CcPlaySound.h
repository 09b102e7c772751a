#pragma once

#include "audio/Audio.h"
#include "audio/DialogSets.h"
#include "audio/MusicSet.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"

// Plays a sound cue. A cutscene sound (a cue named under "Cutscenes/") is started paused within
// the last three seconds before its start, resumed at the start and unloaded once silent; other
// cues start at the start. With StopAtEnd the sound stops when the cutscene is deleted.
class CcPlaySound final : public InstantCutsceneCommand<CcPlaySound, 0x9040>
{
    QUILL_RTTI(CcPlaySound)
public:
    Name CueName;
    bool StopAtEnd = false;
    vec3 Position{0.0f, 0.0f, 0.0f}; // kept and cloned; sounds play in 2D

    ~CcPlaySound() override;
    bool Preload(float timeUntilStart, bool blocking) override;
    void Start() override;

    SoundHandle GetPlaying() const { return m_playing; }
    SoundHandle GetPreloaded() const { return m_preloaded; }

    static void DeclareAttributes(AttributeArray& list);

private:
    bool IsCutsceneSound() const;

    SoundHandle m_preloaded;
    SoundHandle m_playing;
};

// Lowers a sound category through a duck for Duration frames (at 30 per second), or until the
// cutscene is deleted when Duration is not positive.
class CcSetCategoryVolume final : public InstantCutsceneCommand<CcSetCategoryVolume, 0x9070>
{
    QUILL_RTTI(CcSetCategoryVolume)
public:
    Name Category;
    float Volume = 1.0f;
    float Duration = -1.0f;

    ~CcSetCategoryVolume() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    s32 m_duckId = -1;
};

// Switches the music to MusicSet, restarting it from "Normal" (or MusicState) even when it is
// already current. Skippable leaves the music alone in a skipped cutscene; with Skippable or
// StopAtEnd the set stops when the cutscene is deleted, if it is still the current set.
class CcPlayMusic final : public InstantCutsceneCommand<CcPlayMusic, 0x9060>
{
    QUILL_RTTI(CcPlayMusic)
public:
    Name MusicState;
    bool Skippable = false;
    bool StopAtEnd = false;
    RsRef<::MusicSet> MusicSet;

    ~CcPlayMusic() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Makes the actor's voice play a dialogue set; the voice chooses and speaks the line, and the
// cutscene neither waits for it nor cuts it off.
class CcPlayLineFromDialogSet final : public InstantCutsceneCommand<CcPlayLineFromDialogSet, 0x9038>
{
    QUILL_RTTI(CcPlayLineFromDialogSet)
public:
    Name DialogSetName;
    Name ActorToSpeak;
    RsRef<DialogSets> DialogSet;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_actor;
};
