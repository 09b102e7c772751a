#pragma once

#include "core/Name.h"
#include "cutscene/CutsceneCommand.h"
#include "input/InputIds.h"

class Cutscene;

// Holds the playing cutscene until a button of the active player's input is down. "ButtonID" is
// read and written by enumerator name; -1 (no button) holds the cutscene until it is skipped or
// stopped. Without a playing cutscene the command does nothing.
class CcWaitForButtonPress final : public CutsceneCommand
{
    QUILL_RTTI(CcWaitForButtonPress)
public:
    static constexpr u32 kOrderKey = 0x9030;

    ButtonInputs ButtonID = kBI_UI_A;

    void Start() override;
    void Update(float dt) override;
    bool IsDone() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override;

    bool IsWaiting() const { return m_waiting; }

    static void DeclareAttributes(AttributeArray& list);

private:
    // "ButtonID" as text: the enumerator's name, or "-1" for no button.
    Name GetButtonName() const;
    // An unknown name is reported and leaves the button as it was.
    void SetButtonName(const Name& name);

    bool m_waiting = false;
    Cutscene* m_cutscene = nullptr;
};
