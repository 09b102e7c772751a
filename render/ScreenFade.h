#pragma once

#include <atomic>

// One clock's screen fade (0 shows the scene, 1 is black): after a hold counted down in seconds,
// the level moves towards its target at its speed per second. Fading out heads for black at 2.0
// per second, fading back for the scene at 0.8 per second. The level and the direction are read
// from any thread (the render thread shapes the image's darkness by both); every other field
// belongs to the thread that writes the fade.
class ScreenFade final
{
public:
    static constexpr float kFadeOutSpeed = 2.0f;
    static constexpr float kFadeBackSpeed = -0.8f;
    // The hold that a fade back from a black screen keeps at least: one frame of black.
    static constexpr float kShortestBlackHold = 0.05f;

    ScreenFade() = default;
    ScreenFade(const ScreenFade&) = delete;
    ScreenFade& operator=(const ScreenFade&) = delete;

    float Level() const { return m_level.load(std::memory_order_relaxed); }
    float Hold() const { return m_hold; }
    float Speed() const { return m_speed; }
    bool IsFadingOut() const { return m_fadingOut.load(std::memory_order_relaxed); }

    // On: towards black at kFadeOutSpeed. Off: back towards the scene at kFadeBackSpeed, after at
    // least kShortestBlackHold when the screen is black (0.999 or more).
    void SetFadeout(bool on);
    // From amount towards target at |rate| per second, holding the amount for at least holdSeconds
    // first (a longer hold that is already running is kept). Amount and target are clamped to
    // 0..1; a rate that is no number or zero leaves the level at the amount.
    void Start(float amount, float target, float rate, float holdSeconds);
    // Clear, with nothing held or moving: the state of a screen no game has faded.
    void Clear();
    // The hold becomes at least that many seconds.
    void RaiseHold(float seconds);
    // The level set at once, clamped to 0..1 (a value that is no number gives 0).
    void SetLevel(float level);
    // Counts the hold down by dt; once it is over, the level moves by dt at the speed, stopping at
    // the target.
    void Step(float dt);
    // The level after seconds more: the level now while the hold lasts longer, else the level
    // moved by the whole time.
    float Predict(float seconds) const;

    // The darkness the image shows for the level: the level raised to 0.5 while fading out (black
    // comes quickly) and to 1.3 while fading back (the scene comes slowly).
    float Darkness() const;

private:
    float MoveTowardsTarget(float seconds) const;

    std::atomic<float> m_level{0.0f};
    float m_target = 0.0f;
    float m_hold = 0.0f;
    float m_speed = 1.0f;
    std::atomic<bool> m_fadingOut{false};
};
