#pragma once

#include "core/Array.h"
#include "net/platform/NetStatPage.h"

class NetProfile;
class NetStatReaderImpl;

// Reads pages of platform leaderboards: requests queue up and run one at a time, each finding its board by name,
// downloading the entries and merging them into its page as rows. The owner calls Update every frame and polls
// GetStatus. Main thread only; the platform's answers arrive inside its RunCallbacks.
class NetStatReader
{
public:
    enum Status : s32
    {
        kIdle = 0,
        kBusy = 1,
        kDone = 2,
        kFailed = 3,
        kOffline = 5,
    };

    explicit NetStatReader(NetProfile* profile);
    ~NetStatReader();
    NetStatReader(const NetStatReader&) = delete;
    NetStatReader& operator=(const NetStatReader&) = delete;

    // kOffline without a signed-in platform user; queued (kIdle) while another read runs; otherwise the start's
    // answer (kIdle started, kDone refused).
    s32 Request(const NetStatRequest& request, NetStatPage* page);
    void Update(float dt);
    s32 GetStatus() const;
    // Drops the running read and every queued one.
    void Cancel();
    // Resetting scores is not offered: kDone when signed in, else kOffline.
    s32 ResetLocal() const;
    s32 ResetGlobal() const;

    // The details an entry may carry; more are not read.
    static constexpr u32 kMaxDetails = 100;
    // The rows one read adds to its page: the request's count, and never more than a page holds.
    static constexpr u32 kMaxRowsPerRead = 100;

private:
    struct Queued
    {
        NetStatRequest* request;
        NetStatPage* page;
    };
    bool IsSignedIn() const;

    Array<Queued> m_queue;
    NetStatReaderImpl* m_impl;
    NetProfile* m_profile;
};
