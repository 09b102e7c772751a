/*
 * Turns lock-step input messages into tagged bytes and back. WriteTo emits a tag byte and then the
 * payload; Create reads the tag, builds the matching class and lets that object's Serialize fill
 * itself from the same stream. Because one Serialize serves both directions, the order of its
 * Transfer calls is the wire format. Pack and Unpack convert between a controller frame and the
 * compact heartbeat, losing some precision on the way.
 */
#include "net/lockstep/InputMessage.h"

#include "core/Stream.h"
#include "net/transport/NetStream.h"

#include <cmath>
#include <cstring>

namespace
{
// Shared by all callers of Create; while it is null, a tag from 9 upward yields no message.
InputMessage::CreatorHook s_creatorHook = nullptr;

constexpr float kStickMin = -1.0f;
constexpr float kStickMax = 1.0f;
constexpr float kAxisEpsilon = 0.00001f;
} // namespace

void InputFrame::Clear() { std::memset(this, 0, sizeof(*this)); }

void InputMessage::WriteTo(Array<u8>& bytes) const
{
    // This layout must change together with InputMessage_Heartbeat::Serialize, since Create reads
    // these bytes back through that function.
    if (m_tag == kInputHeartbeat)
    {
        // The per-tick message: its 17 bytes written directly, in the same order Serialize moves them.
        const auto& heartbeat = static_cast<const InputMessage_Heartbeat&>(*this);
        const u32 at = bytes.Count();
        bytes.Resize(at + 1 + InputMessage_Heartbeat::kSize);
        u8* out = bytes.Data() + at;
        out[0] = kInputHeartbeat;
        std::memcpy(out + 1, &heartbeat.buttonMask, 8);
        std::memcpy(out + 9, heartbeat.axes, 4);
        out[13] = heartbeat.value;
        out[14] = heartbeat.flags;
        out[15] = 0;
        out[16] = 0;
        return;
    }
    // The writer gets the caller's array only when that is empty. Otherwise the message is built
    // in `encoded` and appended, so messages already in the array stay in front of it.
    Array<u8> encoded(MemoryTag::Network);
    ArrayWriter writer(bytes.IsEmpty() ? bytes : encoded);
    u8 tag = m_tag;
    writer.Transfer(&tag, 1);
    // Serialize only reads the fields of a writing stream.
    const_cast<InputMessage*>(this)->Serialize(writer);
    if (!encoded.IsEmpty())
        bytes.AppendRange(encoded.Data(), encoded.Count());
}

void InputMessage::SetCreatorHook(CreatorHook hook) { s_creatorHook = hook; }
InputMessage::CreatorHook InputMessage::GetCreatorHook() { return s_creatorHook; }

InputMessage* InputMessage::Create(Stream& stream)
{
    u8 tag = kInputNoTag;
    stream.Transfer(&tag, 1);
    InputMessage* message = nullptr;
    switch (tag)
    {
    case kInputDebugCommand: message = new InputMessage_DebugCommand; break;
    case kInputHeartbeat: message = new InputMessage_Heartbeat; break;
    case kInputChecksum: message = new InputMessage_Checksum; break;
    case kInputPause: message = new InputMessage_Pause; break;
    case kInputOptions: message = new InputMessage_Options; break;
    case kInputRemovePlayer: message = new InputMessage_RemovePlayer; break;
    case kInputSurrender: message = new InputMessage_Surrender; break;
    case kInputDelay: message = new InputMessage_InputDelay; break;
    case kInputRawHeartbeat: message = new InputMessage_RawHeartbeat; break;
    // The hook should only construct the object: Serialize runs on its result below, so a payload
    // read in the hook would be read twice.
    default: message = s_creatorHook != nullptr ? s_creatorHook(stream, tag) : nullptr; break;
    }
    if (message != nullptr)
        message->Serialize(stream);
    return message;
}

InputMessage* InputMessage::CreateFromBytes(const u8* data, u32 size)
{
    MemReader reader(data, size, 0);
    return Create(reader);
}

void InputMessage_DebugCommand::Serialize(Stream& stream) { NetSerializeString(command, stream); }

s8 InputMessage_Heartbeat::PackAxis(float x)
{
    // Maps -1..1 onto -127..127: 0.5 gives 190.5 - 127 = 63.5, which the final cast truncates to
    // 63.
    const float v = (x - kStickMin) * 254.0f / (kStickMax - kStickMin) - 127.0f;
    // Values outside the stick range (and NaN) are held to the byte's range rather than overflowing it.
    if (!(std::fabs(v) - kAxisEpsilon >= 0.0f))
        return 0;
    if (v >= 127.0f)
        return 127;
    if (v <= -127.0f)
        return -127;
    return s8(v);
}

float InputMessage_Heartbeat::UnpackAxis(s8 q)
{
    // The inverse mapping: 63 becomes -1 + 190 * 2 / 254, about 0.496, so a round trip does not
    // restore the exact stick value.
    const float x = kStickMin + float(s32(q) + 127) * (kStickMax - kStickMin) / 254.0f;
    return std::fabs(x) - kAxisEpsilon < 0.0f ? 0.0f : x;
}

void InputMessage_Heartbeat::Pack(const InputFrame& frame)
{
    buttonMask = 0;
    // Bit 0 is button 14 and bit 37 is button 51. Any nonzero button counts as pressed, so its
    // strength is lost.
    for (u32 i = 0; i < InputFrame::kPackedButtons; ++i)
        if (frame.buttons[InputFrame::kFirstPackedButton + i] != 0)
            buttonMask |= u64(1) << i;
    for (u32 i = 0; i < 4; ++i)
        axes[i] = PackAxis(frame.sticks[i]);
    value = frame.value;
    flags = 0;
    // Each flag must be 0 or 1; a 2 in flag 0 would set the bit of flag 1.
    for (u32 i = 0; i < 4; ++i)
        flags |= u8(frame.flags[i] << i);
}

void InputMessage_Heartbeat::Unpack(InputFrame& frame) const
{
    // Buttons 0 to 13 and the frame's `axes` are not written here, so they keep what the caller
    // left in them.
    for (u32 i = 0; i < InputFrame::kPackedButtons; ++i)
        frame.buttons[InputFrame::kFirstPackedButton + i] = (buttonMask >> i) & 1 ? 0xFF : 0;
    for (u32 i = 0; i < 4; ++i)
        frame.sticks[i] = UnpackAxis(axes[i]);
    frame.value = value;
    for (u32 i = 0; i < 4; ++i)
        frame.flags[i] = (flags >> i) & 1;
}

void InputMessage_Heartbeat::Serialize(Stream& stream)
{
    stream.Transfer(&buttonMask, 8);
    stream.Transfer(axes, 4);
    stream.Transfer(&value, 1);
    stream.Transfer(&flags, 1);
    // Pads the payload to the 16 bytes of kSize; when reading, the two bytes are consumed and
    // dropped.
    u8 zero[2] = {0, 0};
    stream.Transfer(zero, 2);
}

void InputMessage_Checksum::Serialize(Stream& stream)
{
    stream.Transfer(&tick, 4);
    stream.Transfer(&checksum, 4);
}

void InputMessage_Options::Serialize(Stream& stream) { SerializeBytes(options, stream); }

void InputMessage_RemovePlayer::Serialize(Stream& stream)
{
    stream.Transfer(&player, 4);
    stream.Transfer(&tick, 4);
}

void InputMessage_Surrender::Serialize(Stream& stream) { stream.Transfer(&team, 4); }

void InputMessage_InputDelay::Serialize(Stream& stream) { stream.Transfer(&change, 1); }

void InputMessage_RawHeartbeat::Serialize(Stream& stream)
{
    // 52 + 1 + 16 + 16 bytes make up kSize, 85. The frame's flags do not travel, so a received
    // message keeps the zeros set by its constructor.
    stream.Transfer(frame.buttons, InputFrame::kButtonCount);
    stream.Transfer(&frame.value, 1);
    stream.Transfer(frame.axes, 16);
    stream.Transfer(frame.sticks, 16);
}
