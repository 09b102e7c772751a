/*
 * Holds at most one cutscene in ref, which is set by Start and cleared by Stop or by the
 * cutscene's own end.
 */
#include "game/battle/HeldCutscene.h"

HeldCutscene::~HeldCutscene()
{
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(this);
}

void HeldCutscene::Start(CutsceneRef* cutscene)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || cutscene == nullptr || ref != nullptr)
        return;
    ref = cutscene;
    manager->AddListener(this);
    manager->StartCutsceneRef(cutscene);
}

void HeldCutscene::Stop()
{
    CutsceneRef* held = ref;
    if (held == nullptr)
        return;
    // Cleared and unregistered before the stop, so that stopping cannot lead to OnFinished.
    ref = nullptr;
    if (CutsceneManager* manager = CutsceneManager::Get())
    {
        manager->RemoveListener(this);
        manager->StopCutscene(held, true);
    }
}

void HeldCutscene::OnCutsceneFinished()
{
    // Cleared first, so OnFinished may already Start another cutscene.
    ref = nullptr;
    OnFinished();
}
