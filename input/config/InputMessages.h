#pragma once

#include "input/PlayerInput.h"

// One player's input of one tick as it passes through the input streams and the lock-step
// gateway: a tag byte, then the payload.
class InputMessage
{
public:
    enum Tag : u8
    {
        kHeartbeat = 1,
        kRawHeartbeat = 8,
    };

    explicit InputMessage(u8 tag) : m_tag(tag) {}
    virtual ~InputMessage() = default;
    InputMessage(const InputMessage&) = default;
    InputMessage& operator=(const InputMessage&) = default;

    // A new copy, owned by the caller.
    virtual InputMessage* Clone() const = 0;
    // Writes the state the message carries into a cleared state.
    virtual void GetState(InputState& out) const = 0;
    u8 GetTag() const { return m_tag; }

private:
    u8 m_tag;
};

// The packed state the network carries (16 bytes): the buttons from kBI_Accept on as a 64-bit
// little-endian mask, the move and look sticks as signed bytes, the analog byte and the four
// mouse flags as bits. The user-interface buttons and sticks do not travel.
class InputMessage_Heartbeat final : public InputMessage
{
public:
    static constexpr u32 kPayloadSize = 16;
    static constexpr s32 kFirstButton = kBI_Accept;

    InputMessage_Heartbeat() : InputMessage(kHeartbeat) {}
    explicit InputMessage_Heartbeat(const InputState& state) : InputMessage(kHeartbeat) { Pack(state); }

    InputMessage* Clone() const override { return new InputMessage_Heartbeat(*this); }
    void GetState(InputState& out) const override { Unpack(out); }

    void Pack(const InputState& state);
    void Unpack(InputState& out) const;
    const u8* GetPayload() const { return m_payload; }
    void SetPayload(const u8* bytes);

    // An axis in [-1, 1] as the signed byte the network carries, and back.
    static s8 PackAxis(float value);
    static float UnpackAxis(s8 value);

private:
    u8 m_payload[kPayloadSize] = {};
};

// A whole state, for local play.
class InputMessage_RawHeartbeat final : public InputMessage
{
public:
    InputMessage_RawHeartbeat() : InputMessage(kRawHeartbeat) {}
    explicit InputMessage_RawHeartbeat(const InputState& state) : InputMessage(kRawHeartbeat), m_state(state) {}

    InputMessage* Clone() const override { return new InputMessage_RawHeartbeat(*this); }
    void GetState(InputState& out) const override { out = m_state; }

private:
    InputState m_state;
};
