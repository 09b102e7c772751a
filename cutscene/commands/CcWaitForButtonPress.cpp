/*
 * Pauses the current cutscene's timeline at Start and resumes it from Update once the button is
 * down or the cutscene is skipped. Update must therefore keep running while the timeline is
 * paused. The button is stored as a number but exposed as text through a pair of accessors.
 */
#include "cutscene/commands/CcWaitForButtonPress.h"

#include "core/Enum.h"
#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneTimeline.h"
#include "input/Input.h"
#include "input/PlayerInput.h"
#include "reflection/TypedAttribute.h"

#include <cstring>

namespace
{
constexpr const char* kNoButton = "-1";
} // namespace

void CcWaitForButtonPress::Start()
{
    Cutscene* cutscene = HrCutsceneHelpers::GetGame() != nullptr ? CutsceneHelpers::GetCurrentCutscene() : nullptr;
    if (cutscene == nullptr || cutscene->Timeline == nullptr)
        return;
    // This pointer is kept without ownership, so the cutscene must outlive the wait.
    m_cutscene = cutscene;
    m_cutscene->Timeline->SetPaused(true);
    m_waiting = true;
    Log::Get().Printf(kLogAlways, kLogTrace, "cutscene waits for %s", GetButtonName().Text());
}

void CcWaitForButtonPress::Update(float dt)
{
    (void)dt;
    if (!m_waiting || m_cutscene == nullptr)
        return;
    // A skip runs the cutscene to its end: the wait lets it go on.
    const bool down = ButtonID >= 0 && ButtonID < kBI_Num && Input::Get().GetActivePlayerInput().Down[ButtonID] != 0;
    // The button's state is tested, not a change in it, so a button already held at Start ends the
    // wait at the first Update. The range check guards the array index; with -1, a skip is the one
    // way out here.
    if (!down && !IsSkipped())
        return;
    m_cutscene->Timeline->SetPaused(false);
    m_waiting = false;
    Log::Get().Printf(kLogAlways, kLogTrace, "cutscene button wait released");
}

// Also true before Start, and when Start found no cutscene to pause, so such a command holds
// nothing up.
bool CcWaitForButtonPress::IsDone() { return !(m_waiting && m_cutscene != nullptr); }

CutsceneCommand* CcWaitForButtonPress::Clone() const
{
    // The wait state is not copied: the clone begins idle, even if this command is waiting.
    CcWaitForButtonPress* copy = NewCutsceneCommand<CcWaitForButtonPress>();
    if (copy != nullptr)
        copy->ButtonID = ButtonID;
    return copy;
}

Name CcWaitForButtonPress::GetButtonName() const
{
    // A value without an enumerator also reads as "-1", so writing that text back turns it into no
    // button.
    const char* name = Enum::GetName(typeid(ButtonInputs), s32(ButtonID));
    return Name::Intern(name != nullptr ? name : kNoButton);
}

void CcWaitForButtonPress::SetButtonName(const Name& name)
{
    const char* text = name.Text() != nullptr ? name.Text() : "";
    s32 value = -1;
    // "-1" is tested before the registry, which leaves value at its initial -1. Otherwise the
    // lookup fills it in.
    if (std::strcmp(text, kNoButton) == 0 || Enum::TryGetValue(typeid(ButtonInputs), text, value))
        ButtonID = ButtonInputs(value);
    else
        Log::Get().Printf(kLogGame, kLogWarning, "CcWaitForButtonPress: no button \"%s\"; keeping %s", text,
                          GetButtonName().Text());
}

void CcWaitForButtonPress::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Wait For Button Press", "Pauses the cutscene until a button is pressed", "Global");
    auto* button = new AccessorAttribute<Name, CcWaitForButtonPress>(
        "ButtonID", false, &CcWaitForButtonPress::GetButtonName, &CcWaitForButtonPress::SetButtonName);
    button->SetDescription("Button press to wait for");
    button->AppendMetadata("String:ButtonInputs:kBI_UI_A");
    button->SetDefault(Name::Intern("kBI_UI_A"));
    list.Add(button);
}

QUILL_RTTI_DEFINE(CcWaitForButtonPress, CutsceneCommand, MemoryTag::Object, RTTICreate<CcWaitForButtonPress>,
                  &CcWaitForButtonPress::DeclareAttributes, nullptr)
