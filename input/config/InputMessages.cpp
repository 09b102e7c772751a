/*
 * Packs an InputState into the heartbeat's payload and back. Bytes 0 to 7 hold the button mask, 8
 * to 11 the two sticks, 12 the analog value and 13 the mouse flags; 14 and 15 stay zero. Pack and
 * Unpack must agree on this layout, and the trip loses detail: a button comes back as 0 or 0xFF.
 */
#include "input/config/InputMessages.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kSmall = 0.00001f;
// The sticks that travel, in payload order: move x, move y, look x, look y.
constexpr s32 kCarriedSticks[2] = {kSI_Move, kSI_Look};
} // namespace

s8 InputMessage_Heartbeat::PackAxis(float x)
{
    // Maps [-1, 1] to [-127, 127] and cuts the fraction: 0.5 gives 63.5, sent as 63, which
    // UnpackAxis turns into about 0.496. The clamp keeps -128 out.
    const float v = (x - -1.0f) * 254.0f / (1.0f - -1.0f) - 127.0f;
    if (std::fabs(v) - kSmall < 0.0f)
        return 0;
    return s8(std::fmax(-127.0f, std::fmin(127.0f, std::trunc(v))));
}

float InputMessage_Heartbeat::UnpackAxis(s8 q)
{
    const float x = -1.0f + float(q + 127) * (1.0f - -1.0f) / 254.0f;
    return std::fabs(x) - kSmall < 0.0f ? 0.0f : x;
}

void InputMessage_Heartbeat::Pack(const InputState& state)
{
    std::memset(m_payload, 0, sizeof(m_payload));
    u64 mask = 0;
    for (s32 b = kFirstButton; b < kBI_Num; ++b)
        if (state.Buttons[b] != 0)
            mask |= u64(1) << (b - kFirstButton);
    for (u32 i = 0; i < 8; ++i)
        m_payload[i] = u8(mask >> (8 * i));
    for (u32 s = 0; s < 2; ++s)
    {
        m_payload[8 + 2 * s] = u8(PackAxis(state.Sticks[kCarriedSticks[s]].x));
        m_payload[9 + 2 * s] = u8(PackAxis(state.Sticks[kCarriedSticks[s]].y));
    }
    m_payload[12] = state.Analog;
    for (u32 f = 0; f < kSI_Num; ++f)
        m_payload[13] |= u8((state.StickFromMouse[f] & 1) << f);
}

void InputMessage_Heartbeat::Unpack(InputState& out) const
{
    // Buttons before kFirstButton and the sticks that are not carried keep what the caller's state
    // held, hence the need for a cleared one.
    u64 mask = 0;
    for (u32 i = 0; i < 8; ++i)
        mask |= u64(m_payload[i]) << (8 * i);
    for (s32 b = kFirstButton; b < kBI_Num; ++b)
        out.Buttons[b] = (mask >> (b - kFirstButton)) & 1 ? 0xFF : 0;
    for (u32 s = 0; s < 2; ++s)
    {
        out.Sticks[kCarriedSticks[s]].x = UnpackAxis(s8(m_payload[8 + 2 * s]));
        out.Sticks[kCarriedSticks[s]].y = UnpackAxis(s8(m_payload[9 + 2 * s]));
    }
    out.Analog = m_payload[12];
    for (u32 f = 0; f < kSI_Num; ++f)
        out.StickFromMouse[f] = (m_payload[13] >> f) & 1;
}

void InputMessage_Heartbeat::SetPayload(const u8* bytes)
{
    std::memcpy(m_payload, bytes, sizeof(m_payload));
}
