/*
 * Steps a screen-and-phase state machine that fades pictures in and out, plays the loading movie
 * and draws through a borrowed drawer. The main thread asks for a screen by storing the screen,
 * the phase and a full fade time in atomics; Step advances them by the elapsed seconds and draws
 * the result. Still pictures lead on to the movie, which holds while the active flag is set and
 * then returns the machine to idle. Start comes first, and Stop joins the thread before it lets go
 * of the drawer.
 */
#include "app/LoadingScreen.h"

#include "core/Memory.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "platform/PlatformTime.h"

#include <new>

namespace
{
// By screen: rating, legal, press-start and end.
const char* const kPictureNames[4] = {"UI/Textures/ESRB.dds", "UI/Textures/LegalHD.dds", "UI/Textures/PressStart",
                                      "UI/Textures/PaxEndScreen"};

// Needed because a step can overshoot the end of a fade: 0.02 s too far in a one-second fade gives
// 1.02 on the way in and -0.02 on the way out.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

LoadingScreen::~LoadingScreen()
{
    Stop();
}

void LoadingScreen::Start(LoadingScreenDrawer* drawer, bool startThread)
{
    m_drawer = drawer;
    for (u32 i = 0; i < 4; ++i)
        m_pictures[i] = drawer ? drawer->FindTexture(kPictureNames[i]) : LoadingScreenDrawer::kNoTexture;
    if (drawer)
        drawer->OpenMovie();
    m_stop.store(0);
    m_screen.store(kNothing);
    m_shownToSession.store(0);
    m_phase.store(kFadingIn);
    m_holdTime.store(0.0f);
    m_lastStamp = Platform::ReadTimeStampCounter();
    // A thread that already runs is kept, so a repeated call makes no second one. The object is
    // built in a block from Memory, which is why Stop calls the destructor by hand and then frees
    // the block.
    if (startThread && m_thread == nullptr)
    {
        void* block = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
        m_thread = new (block) Thread(Thread::MakeBoundClosure(this, &LoadingScreen::RunThread), "Loading Screen Thread");
        m_thread->Start(true);
    }
}

void LoadingScreen::Stop()
{
    if (m_thread != nullptr)
    {
        m_stop.fetch_add(1);
        (void)m_thread->Join(-1);
        m_thread->~Thread();
        Memory::Free(m_thread);
        m_thread = nullptr;
    }
    // After the join, so no step of the thread can still be drawing the movie. A second Stop, as
    // from the destructor, finds both pointers null and does nothing.
    if (m_drawer)
        m_drawer->CloseMovie();
    m_drawer = nullptr;
}

u32 LoadingScreen::RunThread(Thread*)
{
    while (m_stop.load() == 0)
    {
        const u64 now = Platform::ReadTimeStampCounter();
        const u64 ticksPerSecond = Timer::TicksPerSecond != 0 ? Timer::TicksPerSecond : 1;
        const float dt = float(double(now - m_lastStamp) / double(ticksPerSecond));
        m_lastStamp = now;
        Step(dt);
        Thread::Sleep(20);
    }
    return 0;
}

void LoadingScreen::Step(float dt)
{
    // Paused time counts as zero: fades and holds stand still while drawing goes on.
    if (m_paused.load())
        dt = 0.0f;
    float v = 1.0f;
    bool ended = false;
    const s32 screen = m_screen.load();
    switch (m_phase.load())
    {
    case kFadingIn:
        if (screen == kNothing)
        {
            if (!m_active.load())
                break;
            if (m_drawer)
                m_drawer->SetMovieVisible(true);
            m_fadeTime.store(m_fadeDuration);
            m_screen.store(kMovie);
            m_shownToSession.store(1);
            v = 0.0f;
            break;
        }
        {
            const float left = m_fadeTime.load() - dt;
            m_fadeTime.store(left);
            v = 1.0f - left / m_fadeDuration;
            if (left <= 0.0f)
            {
                // The press-start picture and the movie get no hold time, as they wait for a
                // request and not for a clock.
                m_holdTime.store((screen == kRating || screen == kLegal || screen == kEnd) ? kHoldSeconds : 0.0f);
                m_phase.store(kHolding);
            }
        }
        break;
    case kHolding:
        if (screen == kMovie)
        {
            if (!m_active.load())
            {
                // With no fade time left, the next step ends the movie at once instead of dimming
                // it.
                m_fadeTime.store(0.0f);
                m_phase.store(kFadingOut);
            }
        }
        else if (screen != kPressStart)
        {
            const float left = m_holdTime.load() - dt;
            m_holdTime.store(left);
            if (left <= 0.0f)
            {
                m_fadeTime.store(m_fadeDuration);
                m_phase.store(kFadingOut);
            }
        }
        break;
    case kFadingOut:
    {
        const float left = m_fadeTime.load() - dt;
        m_fadeTime.store(left);
        v = left / m_fadeDuration;
        if (left <= 0.0f)
        {
            // v is 0 or less here, so the change to the next picture happens in the dark.
            m_fadeTime.store(m_fadeDuration);
            m_phase.store(kFadingIn);
            if (screen == kRating)
                m_screen.store(kLegal);
            else if (screen == kMovie)
                ended = true;
            else
            {
                if (screen == kLegal && m_drawer)
                {
                    m_drawer->SetMovieVisible(true);
                    m_drawer->ReleaseTexture(m_pictures[kLegal]);
                    m_drawer->ReleaseTexture(m_pictures[kRating]);
                }
                m_screen.store(kMovie);
            }
        }
        m_shownToSession.store(m_screen.load() != kNothing ? 1 : 0);
        break;
    }
    default:
        break;
    }
    v = Clamp01(v);

    const s32 shown = m_screen.load();
    // On the ending step m_screen still says kMovie until EndSequence runs, so ended is tested as
    // well.
    const bool showing = !(shown == kNothing || ended);
    m_showing.store(showing ? 1 : 0);
    if (m_drawer)
        m_drawer->SetShowing(showing);
    if (m_drawer && !ended)
    {
        if (shown >= kRating && shown <= kEnd)
            m_drawer->DrawTexture(m_pictures[shown], v);
        else if (shown == kMovie)
            m_drawer->DrawMovie(m_background.load());
    }
    if (ended)
        EndSequence();
}

void LoadingScreen::EndSequence()
{
    if (m_drawer)
        m_drawer->SetMovieVisible(false);
    m_screen.store(kNothing);
    m_shownToSession.store(0);
    m_background.store(LoadingScreenDrawer::kNoTexture);
}

void LoadingScreen::ShowPressStart(bool show)
{
    // Refilled before the phase changes: a step that met kFadingOut with no time left would finish
    // the fade at once.
    m_fadeTime.store(m_fadeDuration);
    if (show)
    {
        m_pressStartHeld.store(1);
        m_screen.store(kPressStart);
        m_phase.store(kFadingIn);
        m_active.store(1);
    }
    else
    {
        m_pressStartHeld.store(0);
        m_phase.store(kFadingOut);
    }
    m_shownToSession.store(m_screen.load() != kNothing ? 1 : 0);
}

void LoadingScreen::ShowEndScreen()
{
    m_fadeTime.store(m_fadeDuration);
    m_screen.store(kEnd);
    m_phase.store(kFadingIn);
    m_active.store(1);
    m_shownToSession.store(1);
}

void LoadingScreen::PlayOpeningLogo()
{
    m_fadeTime.store(m_fadeDuration);
    m_screen.store(kRating);
    m_phase.store(kFadingIn);
    m_active.store(1);
    m_shownToSession.store(1);
}

void LoadingScreen::SetBackground(const char* textureName)
{
    const s32 texture = (m_drawer && textureName && *textureName) ? m_drawer->FindTexture(textureName)
                                                                  : LoadingScreenDrawer::kNoTexture;
    m_background.store(texture);
}

void LoadingScreen::ClearBackground()
{
    // The handle is swapped out before the release, so later steps no longer load it.
    const s32 old = m_background.exchange(LoadingScreenDrawer::kNoTexture);
    if (m_drawer && old != LoadingScreenDrawer::kNoTexture)
        m_drawer->ReleaseTexture(old);
}
