#pragma once

#include "core/String.h"
#include "core/Types.h"

class AppGameLayer;

// The front end's record: the profile to select, the options and credits switches the title
// scripts set, and the message box that shows the newest modal dialog. One per process, from the
// application's start-up to its shut-down; main thread only.
class FrontEnd
{
public:
    static FrontEnd* Get();
    static void Create();
    static void Destroy();

    // Once per frame: the message box follows the dialog queue; while a level simulates the
    // front end's movies are released, otherwise the pending profile is selected.
    void Update(AppGameLayer* game);
    // Every movie but the message box; the options and credits switches clear.
    void ReleaseMovies();

    bool IsMessageBoxShown() const { return m_messageBoxShown; }
    const String& GetShownTitle() const { return m_shownTitle; }
    const String& GetShownBody() const { return m_shownBody; }
    s32 GetShownType() const { return m_shownType; }

    s32 pendingProfile = -1;
    s32 shownQueueVersion = -1;
    u8 showOptions = 0;
    u8 showCredits = 0;
    u8 releaseRequested = 0;

private:
    void ShowMessageBox(AppGameLayer& game);

    bool m_messageBoxShown = false;
    String m_shownTitle;
    String m_shownBody;
    s32 m_shownType = 0;
};
