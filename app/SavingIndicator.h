#pragma once

#include "core/Types.h"

#include <mutex>

// The Flash movie that shows while the game writes a save, as the saving indicator drives it.
class SavingIndicatorMovie
{
public:
    virtual ~SavingIndicatorMovie() = default;
    virtual bool IsLoaded() const = 0;
    // Opens the movie at the indicator's priority without input capture and starts it.
    virtual void Open() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void Restart() = 0;
    // The movie's "bFinishedSaving": true plays its closing animation.
    virtual void SetFinishedSaving(bool finished) = 0;
    virtual void Release() = 0;
};

// The one saving indicator of the process. The save system calls OnSaving (true while a save is
// written); the application loads the movie once and hides it while the loading screen shows.
class SavingIndicator
{
public:
    static SavingIndicator& Get();

    // The movie is borrowed; null leaves the indicator without one.
    void Create(SavingIndicatorMovie* movie);
    // Once: opens the movie when it has finished loading, invisible.
    void LoadMovie();
    // Only when hidden and a game whose rules allow saving runs.
    void Show(bool gameAllowsSaving);
    // Only when shown.
    void Hide();
    void HideMovie();
    void Destroy();

    // The save system's callback: true shows, false hides. allowsSaving answers whether a game whose
    // rules allow saving runs.
    static void SetSavingAllowedQuery(bool (*allowsSaving)());
    static void OnSaving(bool saving);

    bool IsShown() const { return m_shown != 0; }
    bool IsLoaded() const { return m_loaded != 0; }

private:
    std::mutex m_lock;
    SavingIndicatorMovie* m_movie = nullptr;
    u8 m_shown = 0;
    u8 m_loaded = 0;
};
