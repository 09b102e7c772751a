#pragma once

#include "core/Types.h"

#include <atomic>

class Thread;

// What the loading screen draws with: the textures by name and the loading movie. The program
// fills it in with the device borrowed from the render thread; without one the screen keeps its
// state and draws nothing. Called from the loading screen's thread, except FindTexture and
// ReleaseTexture (main thread).
class LoadingScreenDrawer
{
public:
    static constexpr s32 kNoTexture = -1;

    virtual ~LoadingScreenDrawer() = default;
    virtual s32 FindTexture(const char* name) = 0;
    // Unloads the texture when no reference holds it.
    virtual void ReleaseTexture(s32 texture) { (void)texture; }
    // A full-screen texture at the brightness (0 to 1), keeping its aspect ratio.
    virtual void DrawTexture(s32 texture, float brightness) = 0;
    // The loading movie advanced by 1/30 s over the background (the default texture when none).
    virtual void DrawMovie(s32 background) = 0;
    virtual void SetMovieVisible(bool visible) { (void)visible; }
    // On every iteration, before its drawing: whether the screen shows over the game, so that
    // the game's own frames stand aside meanwhile.
    virtual void SetShowing(bool showing) { (void)showing; }
    // The loading movie is made at the screen's start and released at its stop (main thread).
    virtual void OpenMovie() {}
    virtual void CloseMovie() {}
};

// The screen that keeps the display alive while the main thread loads: the rating, legal,
// press-start and end pictures and the loading movie, faded in and out by a thread of its own.
// The main thread writes the request fields and the thread reads them every 20 ms, so every
// field the two share is atomic.
class LoadingScreen
{
public:
    enum Screen : s32
    {
        kRating = 0,
        kLegal = 1,
        kPressStart = 2,
        kEnd = 3,
        kMovie = 4,
        kNothing = 5,
    };
    enum Phase : s32
    {
        kFadingIn = 0,
        kHolding = 1,
        kFadingOut = 2,
    };
    static constexpr float kHoldSeconds = 4.0f;

    LoadingScreen() = default;
    ~LoadingScreen();
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // Resolves the pictures and resets the record; with startThread the "Loading Screen Thread"
    // runs until Stop. The drawer is borrowed and may be null.
    void Start(LoadingScreenDrawer* drawer, bool startThread);
    // Ends the thread and waits for it; nothing when it is not running.
    void Stop();
    bool IsThreadRunning() const { return m_thread != nullptr; }

    // One iteration of the thread's loop with the seconds since the previous one (not slept).
    void Step(float dt);

    // The press-start screen held (true) or released to fade out into the movie (false).
    void ShowPressStart(bool show);
    void ShowEndScreen();
    // The opening sequence: rating, then legal, then the movie while active.
    void PlayOpeningLogo();

    void SetActive(bool active) { m_active.store(active ? 1 : 0); }
    bool IsActive() const { return m_active.load() != 0; }
    bool IsPressStartHeld() const { return m_pressStartHeld.load() != 0; }
    void SetPaused(bool paused) { m_paused.store(paused ? 1 : 0); }
    s32 GetScreen() const { return m_screen.load(); }
    s32 GetPhase() const { return m_phase.load(); }
    // Set while the screen draws over the game; the renderer and the Flash layer stand aside.
    bool IsShowing() const { return m_showing.load() != 0; }
    // What the session manager was last told: the loading screen is shown.
    bool IsShownToSession() const { return m_shownToSession.load() != 0; }

    // The picture behind the movie, by texture name (none for an empty name).
    void SetBackground(const char* textureName);
    // Drops the background, unloading it.
    void ClearBackground();
    s32 GetBackground() const { return m_background.load(); }

private:
    u32 RunThread(Thread* thread);
    void EndSequence();

    LoadingScreenDrawer* m_drawer = nullptr;
    Thread* m_thread = nullptr;
    std::atomic<s32> m_screen{kNothing};
    std::atomic<s32> m_phase{kFadingIn};
    std::atomic<u8> m_active{0};
    std::atomic<s32> m_stop{0};
    std::atomic<u8> m_paused{0};
    std::atomic<u8> m_pressStartHeld{0};
    std::atomic<u8> m_showing{0};
    std::atomic<u8> m_shownToSession{0};
    std::atomic<float> m_holdTime{0.0f};
    std::atomic<float> m_fadeTime{0.0f};
    const float m_fadeDuration = 1.0f;
    u64 m_lastStamp = 0; // the thread's own
    std::atomic<s32> m_background{LoadingScreenDrawer::kNoTexture};
    s32 m_pictures[4] = {LoadingScreenDrawer::kNoTexture, LoadingScreenDrawer::kNoTexture,
                         LoadingScreenDrawer::kNoTexture, LoadingScreenDrawer::kNoTexture};
};
