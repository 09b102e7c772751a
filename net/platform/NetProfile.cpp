#include "net/platform/NetProfile.h"

#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"

bool NetProfile::IsHostTypeAvailable(u32 hostType) const
{
    if (hostType <= 1)
        return true;
    PlatformUser* user = PlatformService::User();
    return user != nullptr && user->BLoggedOn();
}

void NetProfile::GetPersonaName(WString& out) const
{
    if (PlatformFriends* friends = PlatformService::Friends())
    {
        out.Assign(nullptr);
        if (!out.AssignUtf8(friends->GetPersonaName()))
            out.Assign(nullptr);
        return;
    }
    WString login;
    if (NetGetLoginUserName(login))
        out = login;
}

u64 NetProfile::GetIdentity() const
{
    PlatformUser* user = PlatformService::User();
    return user != nullptr ? user->GetUserID() : 0;
}
