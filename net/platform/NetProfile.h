#pragma once

#include "core/Types.h"
#include "core/WString.h"

// The platform view of one local player: which host types it may use, its name and its identity. Without the
// platform service it may use local and LAN sessions only and is named by the login name.
class NetProfile
{
public:
    explicit NetProfile(u32 userIndex) : m_userIndex(userIndex) {}
    virtual ~NetProfile() = default;

    bool IsHostTypeAvailable(u32 hostType) const;
    // The platform's persona name, else the login name; the text is left untouched when neither exists.
    void GetPersonaName(WString& out) const;
    // 0 without the platform service.
    u64 GetIdentity() const;
    u32 GetUserIndex() const { return m_userIndex; }

private:
    u32 m_userIndex;
};
