#pragma once

#include "core/Types.h"

class NetMessage;
class Stream;

// What a network session tells its owner (the game session).
class NetSessionCallbacks
{
public:
    virtual ~NetSessionCallbacks() = default;
    // After each successful registration report; a nonzero answer fails the session with it.
    virtual s32 OnStarted() { return 0; }
    virtual void WriteJoinInfo(Stream& /*stream*/) {}
    // The host checks a joiner's connect data (after its identity): 0 accepts, else an error code.
    virtual s32 ValidateJoin(Stream& /*stream*/) { return 0; }
    virtual void OnMatchActivity() {}
    virtual s32 GetLocalPlayerForHostType(u32 /*hostType*/) { return -1; }
    virtual u64 GetSessionIdForHostType(u32 /*hostType*/) { return 0; }
    // The slot for a joiner (-1 in out: the first free one); false refuses it.
    virtual bool AssignPartySlot(u64 /*partyId*/, s32 requested, s32& slot)
    {
        slot = requested;
        return true;
    }
    virtual void OnBeforeLocalRegister() {}
    virtual void OnPlayerJoined(s32 /*slot*/) {}
    virtual void OnPlayerLeft(s32 /*slot*/, s32 /*reason*/, bool /*local*/) {}
    virtual void OnPlayerReset(s32 /*slot*/) {}
    virtual void OnAllReady() {}
    virtual void OnJoinTypeChanged(u32 /*joinType*/) {}
    virtual void OnHostChanged(s32 /*host*/) {}
    virtual void OnRegistrationLost() {}
    virtual void OnSessionFailed(s32 /*code*/) {}
    // A received message of channel 0, 1 or 3; the callee owns it.
    virtual void RunDeferred(NetMessage* message) = 0;
    virtual s32 QueryRegistration(s32 value) { return value; }
};
