#pragma once

#include "core/Stream.h"
#include "net/game/GameProfile.h"

#include <atomic>
#include <mutex>

// A profile's saves with no storage: they report the device removed when told, count the refreshes and unlock
// saves asked of them, and share a fixed options block. Made for every profile while a RecordingSavesScope lives.
class RecordingSaves final : public GameProfileSaves
{
public:
    // The options block: two 32-bit values, then two bytes.
    static constexpr u32 kFirst = 0x41080000u;
    static constexpr u32 kSecond = 0x40800000u;
    static constexpr u8 kThird = 1;
    static constexpr u8 kFourth = 0;

    static inline RecordingSaves* s_last = nullptr;

    std::atomic<bool> removed{false};
    std::atomic<int> refreshes{0};
    std::atomic<int> unlockSaves{0};

    RecordingSaves() { s_last = this; }
    ~RecordingSaves() override
    {
        if (s_last == this)
            s_last = nullptr;
    }
    std::recursive_mutex& GetLock() override { return m_lock; }
    void ResetAllOptions() override {}
    void DropFrontEnd() override {}
    void SetLoading(bool) override {}
    void SelectSaveDevice() override {}
    void RefreshSaveState() override { ++refreshes; }
    void Update(float) override {}
    void OnSignInChanged(bool) override {}
    bool IsSaveDeviceRemoved() override { return removed; }
    bool SaveUnlocks() override
    {
        ++unlockSaves;
        return true;
    }
    void WriteSharedOptions(Stream& stream) override
    {
        u32 first = kFirst, second = kSecond;
        u8 third = kThird, fourth = kFourth;
        stream.Transfer(&first, 4);
        stream.Transfer(&second, 4);
        stream.Transfer(&third, 1);
        stream.Transfer(&fourth, 1);
    }

private:
    std::recursive_mutex m_lock;
};

struct RecordingSavesScope
{
    RecordingSavesScope()
    {
        GameProfile::SetSavesFactory([](GameProfile&) -> GameProfileSaves* { return new RecordingSaves; });
    }
    ~RecordingSavesScope() { GameProfile::SetSavesFactory(nullptr); }
};
