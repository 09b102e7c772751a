#pragma once

// What a platform profile tells its owner. The owner's own operations live in its class; these are the ones the
// profile calls, each from NetProfile::Update on the main thread. The bodies do nothing.
class NetProfileCallbacks
{
public:
    virtual ~NetProfileCallbacks() = default;

    virtual bool Query(int /*value*/) { return false; }
    // The platform's logged-on state changed: the profile passes (false, false, true).
    virtual void OnSignInChanged(bool /*ignored*/, bool /*signedOut*/, bool /*flag*/) {}
    // The user's last input device went away, or one came back.
    virtual void OnDeviceLost() {}
    virtual void OnDeviceRestored() {}
};
