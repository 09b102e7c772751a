#pragma once

#include "cutscene/CutsceneManager.h"

// A cutscene the battle starts and may stop early. The manager clears the held ref when the
// cutscene ends, so a finished cutscene is never stopped through a freed ref. Main thread.
class HeldCutscene : public CutsceneManager::CutsceneListener
{
public:
    ~HeldCutscene() override;

    // Listens to the ref and starts it (nothing while another is held).
    void Start(CutsceneRef* cutscene);
    // Stops the held cutscene at once without telling OnFinished.
    void Stop();
    CutsceneRef* Get() const { return ref; }

    void OnCutsceneFinished() final;

protected:
    // The held cutscene ended on its own.
    virtual void OnFinished() {}
};
