#pragma once

#include "audio/VoiceDialogSetTable.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "reflection/RsRef.h"
#include "sim/Action.h"

class DialogSets;
class Entity;

// Plays a named set of a dialogue resource on an entity's voice and succeeds when the set
// completes; fails when the voice refuses the set or lets its state go first.
class PlayDialogSetAction final : public Action, public DialogSetCompletedListener
{
    QUILL_RTTI(PlayDialogSetAction)
public:
    PlayDialogSetAction() = default;
    PlayDialogSetAction(Entity* speaker, RsRef<DialogSets> resource, const Name& set);
    ~PlayDialogSetAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Think(float dt) override;
    void OnDialogSetCompleted(const Name& set) override;
    void OnDialogSetReleased(const Name& set) override;

    const Name& GetSetName() const { return m_set; }

private:
    DialogSetState* FindState();
    void StopListening();

    EntityRef m_speaker;
    RsRef<DialogSets> m_resource;
    Name m_set;
    bool m_listening = false;
    s32 m_result = kActionInProgress;
};
