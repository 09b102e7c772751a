// Reads one input as a match's setup (the byte form a setup message and an input recording carry) and as a
// lock-step input message, then writes both back: no read past the end, no large allocation, no bad index.
#include "core/Stream.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/SetupData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    SetupData setup(4, 2);
    MemReader reader(data, u32(size), 0);
    setup.Read(reader);
    Array<u8> out;
    ArrayWriter writer(out);
    setup.Write(writer);
    (void)setup.CountHumanPlayers();
    (void)setup.GetIndexInTeam(3);
    if (InputMessage* message = InputMessage::CreateFromBytes(data, u32(size)))
    {
        Array<u8> bytes;
        message->WriteTo(bytes);
        delete message;
    }
    return 0;
}
