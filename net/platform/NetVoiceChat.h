#pragma once

#include "core/Types.h"

class NetProfile;

// The platform's voice layer. This platform has none: nobody is muted or talking, nothing is recorded or played,
// and registrations, permissions and mutes succeed without effect. The session manager still drives it in full, so
// a working voice layer can take its place.
class NetVoiceChat
{
public:
    void SetProfile(NetProfile* profile) { m_profile = profile; }
    void SetHostType(u32 hostType) { m_hostType = hostType; }
    void RegisterPlayer(u64 /*identity*/) {}
    void UnregisterPlayer(u64 /*identity*/) {}
    bool IsMuted(u64 /*identity*/) const { return false; }
    bool IsTalking(u64 /*identity*/) const { return false; }
    bool IsLocalTalking() const { return false; }
    bool SetMuted(u64 /*identity*/, bool /*muted*/) { return true; }
    bool SetPermission(u64 /*identity*/, bool /*allowed*/) { return true; }
    void Update(float /*dt*/) {}
    // Recorded voice waiting to go out: none.
    u32 TakeOutgoing(u8* /*buffer*/, u32 /*capacity*/) { return 0; }
    void Feed(u64 /*identity*/, const u8* /*bytes*/, u32 /*size*/) {}

private:
    NetProfile* m_profile = nullptr;
    u32 m_hostType = 0;
};
