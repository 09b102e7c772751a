// Reads one packet as a network message of whatever registered type its first byte names, then serializes the
// result again: no read past the packet, no large allocation for a count the packet cannot hold.
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/LockstepMessages.h"
#include "net/session/NetControlMessages.h"
#include "net/transport/NetMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_registered =
        (NetRegisterControlMessages(), NetRegisterLobbyMessages(), NetRegisterLockstepMessages(), true);
    (void)s_registered;
    if (size > (1u << 20))
        return 0;
    NetMessage* message = NetMessage::Deserialize(data, u32(size), 0, nullptr);
    if (message)
    {
        Array<u8> out;
        message->Serialize(out);
        delete message;
    }
    return 0;
}
