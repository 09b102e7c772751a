#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "cutscene/CutsceneManager.h"
#include "reflection/RsRef.h"
#include "sim/Action.h"

class Cutscene;

// One step of a component's action sequence that plays a cutscene at an origin and succeeds once
// the cutscene has ended. Deactivated early, it stops listening and leaves the cutscene playing.
class PlayCutsceneAction final : public Action, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(PlayCutsceneAction)
public:
    // A named actor of the cutscene and the prototype whose rendered entity plays it.
    struct Binding
    {
        Name actorName;
        Name prototypeName;
        bool flag = false; // carried, not read
    };

    PlayCutsceneAction() = default;
    // The form the game's code uses: the cutscene is put into cutscene mode when it starts.
    PlayCutsceneAction(const Array<Binding>& bindings, RsRef<Cutscene> cutscene, float x, float y, float z, float rx,
                       float ry, float rz, float rw);
    ~PlayCutsceneAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    // Succeeded once no cutscene is current (it ended, or none could be made).
    s32 Tick(float dt) override;
    s32 Think(float dt) override;
    bool IsBlocking() const override { return true; }
    // The manager has already taken the listener off its list and clears its cutscene.
    void OnCutsceneFinished() override {}

    CutsceneRef* GetCurrentCutscene() const { return ref; }

private:
    void BindActors(Cutscene& instance) const;

    RsRef<Cutscene> m_cutscene;
    Array<Binding> m_bindings{MemoryTag::Entity};
    vec3 m_originPosition{0.0f, 0.0f, 0.0f};
    quat m_originRotation{0.0f, 0.0f, 0.0f, 1.0f};
    bool m_fromCode = false;
};
