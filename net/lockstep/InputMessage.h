#pragma once

#include "core/Array.h"
#include "core/String.h"

class Stream;

// One player's raw controller state of one tick, as the input layer fills it.
struct InputFrame
{
    static constexpr u32 kButtonCount = 52;
    // Frame button bytes 47..84 (button index 14..51) are the ones a heartbeat carries.
    static constexpr u32 kFirstPackedButton = 14;
    static constexpr u32 kPackedButtons = 38;

    float axes[4];
    float sticks[4];
    u8 value;
    u8 buttons[kButtonCount];
    u8 flags[4];

    void Clear();
};

enum InputMessageTag : u8
{
    kInputDebugCommand = 0,
    kInputHeartbeat = 1,
    kInputChecksum = 2,
    kInputPause = 3,
    kInputOptions = 4,
    kInputRemovePlayer = 5,
    kInputSurrender = 6,
    kInputDelay = 7,
    kInputRawHeartbeat = 8,
    kInputNoTag = 9,
};

// One item of the lock-step stream: a tag and a payload that moves through one function for both directions.
// A message travels as its tag byte followed by the payload.
class InputMessage
{
public:
    explicit InputMessage(u8 tag) : m_tag(tag) {}
    virtual ~InputMessage() = default;
    virtual InputMessage* Clone() const = 0;
    virtual void Serialize(Stream& stream) = 0;

    u8 GetTag() const { return m_tag; }
    // Appends the tag byte and the payload.
    void WriteTo(Array<u8>& bytes) const;

    // The game's creator of messages for tags 9 to 255; null when the game sets none. Quill
    // defines no messages of its own, so only tests set one.
    using CreatorHook = InputMessage* (*)(Stream& stream, u8 tag);
    static void SetCreatorHook(CreatorHook hook);
    static CreatorHook GetCreatorHook();
    // Reads a tag and the payload; null for a tag without a class (and no game creator) or a failed creation.
    static InputMessage* Create(Stream& stream);
    static InputMessage* CreateFromBytes(const u8* data, u32 size);

private:
    u8 m_tag;
};

template <class Derived, u8 Tag>
class InputMessageOf : public InputMessage
{
public:
    InputMessageOf() : InputMessage(Tag) {}
    InputMessage* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class InputMessage_DebugCommand final : public InputMessageOf<InputMessage_DebugCommand, kInputDebugCommand>
{
public:
    InputMessage_DebugCommand() = default;
    explicit InputMessage_DebugCommand(const char* text) { command.Assign(text); }
    void Serialize(Stream& stream) override;
    String command;
};

class InputMessage_Heartbeat final : public InputMessageOf<InputMessage_Heartbeat, kInputHeartbeat>
{
public:
    static constexpr u32 kSize = 16;
    void Serialize(Stream& stream) override;
    // Packs a frame; Unpack writes into a frame the caller has cleared.
    void Pack(const InputFrame& frame);
    void Unpack(InputFrame& frame) const;
    static s8 PackAxis(float x);
    static float UnpackAxis(s8 q);

    u64 buttonMask = 0;
    s8 axes[4] = {0, 0, 0, 0};
    u8 value = 0;
    u8 flags = 0;
};

class InputMessage_Checksum final : public InputMessageOf<InputMessage_Checksum, kInputChecksum>
{
public:
    InputMessage_Checksum() = default;
    InputMessage_Checksum(u32 t, u32 value) : tick(t), checksum(value) {}
    void Serialize(Stream& stream) override;
    u32 tick = 0;
    u32 checksum = 0;
};

class InputMessage_Pause final : public InputMessageOf<InputMessage_Pause, kInputPause>
{
public:
    void Serialize(Stream&) override {}
};

class InputMessage_Options final : public InputMessageOf<InputMessage_Options, kInputOptions>
{
public:
    InputMessage_Options() : options(MemoryTag::Network) {}
    void Serialize(Stream& stream) override;
    Array<u8> options;
};

class InputMessage_RemovePlayer final : public InputMessageOf<InputMessage_RemovePlayer, kInputRemovePlayer>
{
public:
    InputMessage_RemovePlayer() = default;
    InputMessage_RemovePlayer(s32 p, s32 t) : player(p), tick(t) {}
    void Serialize(Stream& stream) override;
    s32 player = 0;
    s32 tick = 0;
};

class InputMessage_Surrender final : public InputMessageOf<InputMessage_Surrender, kInputSurrender>
{
public:
    InputMessage_Surrender() = default;
    explicit InputMessage_Surrender(s32 t) : team(t) {}
    void Serialize(Stream& stream) override;
    s32 team = 0;
};

class InputMessage_InputDelay final : public InputMessageOf<InputMessage_InputDelay, kInputDelay>
{
public:
    enum Change : u8
    {
        kRaise = 1,
        kLower = 2,
    };
    InputMessage_InputDelay() = default;
    explicit InputMessage_InputDelay(u8 c) : change(c) {}
    void Serialize(Stream& stream) override;
    u8 change = 0;
};

class InputMessage_RawHeartbeat final : public InputMessageOf<InputMessage_RawHeartbeat, kInputRawHeartbeat>
{
public:
    static constexpr u32 kSize = 85;
    InputMessage_RawHeartbeat() { frame.Clear(); }
    void Serialize(Stream& stream) override;
    InputFrame frame;
};
