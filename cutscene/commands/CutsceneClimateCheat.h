#pragma once

#include "cutscene/CutsceneCommand.h"
#include "world/environment/ClimateUpdateHook.h"

// A command that bends the blended climate through a climate update hook: Start registers the
// hook, and it stays registered while the push count is positive. With CurrentShotOnly the
// shot's end takes it away again; with ReplacePrevious the earlier commands of the same class
// in the cutscene step aside while this one is pushed. Deleting the command always removes the
// hook, so nothing survives the cutscene. A skipped cutscene registers nothing.
class CutsceneClimateCheat : public CutsceneCommand, public ClimateUpdateHook
{
public:
    bool CurrentShotOnly = false;
    bool ReplacePrevious = false;

    ~CutsceneClimateCheat() override;
    void Start() override;
    void OnShotEnd() override;
    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return true; }

    // May go below 0 when shot ends and suppressions pass a command that never started.
    s32 GetPushCount() const { return m_pushCount; }

protected:
    // CurrentShotOnly and, when asked, ReplacePrevious, with their help texts.
    static void DeclareCheatAttributes(AttributeArray& list, u32 currentShotOnlyAt, u32 replacePreviousAt,
                                       bool replacePrevious);

private:
    void Push();
    void Pop();
    // Pushes (+1) or pops (-1) the commands of this command's class that start strictly earlier.
    void AdjustEarlier(s32 delta);

    s32 m_pushCount = 0;
};

// The common shape of a climate cheat of class C with order key `Key`.
template <class C, u32 Key>
class ClimateCheatCommand : public CutsceneClimateCheat
{
public:
    static constexpr u32 kOrderKey = Key;

    u32 GetOrderKey() const override { return Key; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(static_cast<const C&>(*this)); }
};
