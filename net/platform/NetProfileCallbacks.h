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
    virtual void OnInputDevicesLost() {}
    virtual void OnInputDevicesRegained() {}
    // The owner's own query, passed on.
    virtual int ForwardQuery() { return 0; }
    // The user has been idle too long; localSide names the user's own side.
    virtual void OnIdleTimeout(bool /*localSide*/) {}
};
