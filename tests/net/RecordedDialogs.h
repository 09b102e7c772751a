#pragma once

#include "net/game/SessionDialogs.h"

#include <string>
#include <vector>

// Stands in for the game's dialog queue while it lives: every dialog the session layer shows is kept as "title:
// text" with its answer, so a test can answer the newest.
class RecordedDialogs
{
public:
    struct Dialog
    {
        std::string title;
        std::string body;
        SessionDialogs::Callback callback;
        void* userData;
        float timeout;
    };

    RecordedDialogs()
    {
        s_dialogs = &m_dialogs;
        SessionDialogs::Hooks hooks;
        hooks.queue = [](const char* title, const char* body, s32, SessionDialogs::Callback callback, void* user,
                         float timeout) { s_dialogs->push_back(Dialog{title, body, callback, user, timeout}); };
        hooks.clear = [] { s_dialogs->clear(); };
        SessionDialogs::SetHooks(hooks);
    }
    ~RecordedDialogs()
    {
        SessionDialogs::SetHooks(SessionDialogs::Hooks());
        s_dialogs = nullptr;
    }
    RecordedDialogs(const RecordedDialogs&) = delete;
    RecordedDialogs& operator=(const RecordedDialogs&) = delete;

    size_t Count() const { return m_dialogs.size(); }
    void Clear() { m_dialogs.clear(); }
    const Dialog& Newest() const { return m_dialogs.back(); }
    // Closes the newest dialog with its one button.
    void Answer()
    {
        const Dialog dialog = m_dialogs.back();
        m_dialogs.pop_back();
        if (dialog.callback != nullptr)
            dialog.callback(0, dialog.userData);
    }

private:
    static inline std::vector<Dialog>* s_dialogs = nullptr;
    std::vector<Dialog> m_dialogs;
};
