/*
 * Pins the exact bytes and the read-back values of the lock-step records and messages, so that a
 * changed layout fails a comparison. Setups are written through an ArrayWriter and read again with
 * a MemReader. Heartbeats go from an InputFrame through Pack and WriteTo to bytes, then through
 * CreateFromBytes and Unpack into a second frame. Further cases cover truncated payloads,
 * oversized counts and the setup's own queries. The creator hook is static state that outlives a
 * test, so the test that sets it also clears it.
 */
#include "core/Stream.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/LockstepMessages.h"
#include "net/lockstep/SetupData.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<u8> Bytes(const Array<u8>& bytes) { return std::vector<u8>(bytes.begin(), bytes.end()); }

// Each call fills a fresh array, so the size of the result is that of one written setup.
std::vector<u8> WriteSetup(SetupData& setup)
{
    Array<u8> bytes;
    ArrayWriter writer(bytes);
    setup.Write(writer);
    return Bytes(bytes);
}

// The byte forms of the setup records, a lobby message and the heartbeat, one table of cases.
TEST(LockstepFormsTest, SetupAndMessageByteForms)
{
    SetupData setup(4, 2);
    setup.Reset();
    EXPECT_EQ(WriteSetup(setup).size(), 81u); // 8 + 19 + 4 x 13 + 2 x 1

    // The name adds nine bytes to the 81 above, eight characters and the closing zero; an empty
    // name takes just its four length bytes.
    setup.SetSaveName("auto.sav");
    setup.GetTeam(0)->value = -1;
    setup.GetGame()->missionId = 200;
    const std::vector<u8> named = WriteSetup(setup);
    ASSERT_EQ(named.size(), 90u);
    // Game record: seed (4), five bytes, then the save name's length counting its zero.
    const std::vector<u8> nameBytes(named.begin() + 8 + 9, named.begin() + 8 + 9 + 13);
    const std::vector<u8> expectedName = {0x09, 0, 0, 0, 'a', 'u', 't', 'o', '.', 's', 'a', 'v', 0};
    EXPECT_EQ(nameBytes, expectedName);
    EXPECT_EQ(named[8 + 9 + 13 + 4], 200); // mission id as one byte
    EXPECT_EQ(named[named.size() - 2], 0xFF); // team 0 as one byte

    SetupData back(4, 2);
    MemReader reader(named.data(), u32(named.size()), 0);
    back.Read(reader);
    EXPECT_STREQ(back.GetGame()->saveName.CStr(), "auto.sav");
    // The byte 200 is read as signed: 200 - 256 = -56.
    EXPECT_EQ(back.GetGame()->missionId, -56);
    EXPECT_EQ(back.GetTeam(0)->value, -1);

    Array<u8> map;
    NetMsgSetMap(7).Serialize(map);
    EXPECT_EQ(Bytes(map), (std::vector<u8>{0x16, 0xFF, 0x07, 0, 0, 0, 0}));

    struct AxisCase
    {
        float in;
        u8 packed;
        float out;
    };
    // The expected bytes are the input times 127 with the fraction dropped: 0.5 gives 63.5, so 63
    // (0x3F), which unpacks to 63/127, about 0.496. 0.004 gives 0.508 and so 0, and 3.0 is held at
    // 127.
    const AxisCase axes[] = {{1.0f, 0x7F, 1.0f}, {-1.0f, 0x81, -1.0f}, {0.5f, 0x3F, 63.0f * 2.0f / 254.0f},
                             {0.004f, 0x00, 0.0f}, {0.0f, 0x00, 0.0f}, {3.0f, 0x7F, 1.0f}};
    for (const AxisCase& c : axes)
    {
        InputFrame frame;
        frame.Clear();
        frame.sticks[1] = c.in;
        InputMessage_Heartbeat heartbeat;
        heartbeat.Pack(frame);
        Array<u8> bytes;
        heartbeat.WriteTo(bytes);
        // One tag byte and 16 bytes of payload; sticks[1] sits at payload byte 9.
        ASSERT_EQ(bytes.Count(), 17u);
        EXPECT_EQ(bytes[1 + 9], c.packed) << c.in;
        InputMessage* read = InputMessage::CreateFromBytes(bytes.Data(), bytes.Count());
        ASSERT_NE(read, nullptr);
        InputFrame unpacked;
        unpacked.Clear();
        static_cast<InputMessage_Heartbeat*>(read)->Unpack(unpacked);
        EXPECT_FLOAT_EQ(unpacked.sticks[1], c.out) << c.in;
        // EXPECT_FLOAT_EQ accepts a difference of four units in the last place, so zero gets a
        // second, exact comparison.
        if (c.out == 0.0f)
        {
            EXPECT_EQ(unpacked.sticks[1], 0.0f); // exactly zero, not a tiny residue
        }
        // The message was created on the heap and belongs to the caller.
        delete read;
    }
}

TEST(LockstepFormsTest, HeartbeatButtonsFlagsAndTags)
{
    InputFrame frame;
    frame.Clear();
    frame.buttons[InputFrame::kFirstPackedButton] = 1;      // frame byte 47: mask bit 0
    // The bit is the distance from the first packed button, 84 - 47 = 37, which is why the mask
    // needs more than 32 bits.
    frame.buttons[InputFrame::kButtonCount - 1] = 9;        // frame byte 84: mask bit 37
    frame.buttons[3] = 1;                                   // not carried
    frame.value = 6;
    frame.flags[2] = 1;
    InputMessage_Heartbeat heartbeat;
    heartbeat.Pack(frame);
    EXPECT_EQ(heartbeat.buttonMask, (u64(1) << 37) | 1u);
    // flags[2] becomes bit 2, and 1 << 2 = 4.
    EXPECT_EQ(heartbeat.flags, 4);
    InputFrame unpacked;
    unpacked.Clear();
    heartbeat.Unpack(unpacked);
    // The mask keeps one bit per button, so the original 1 is lost and a set bit comes back as
    // 0xFF.
    EXPECT_EQ(unpacked.buttons[InputFrame::kFirstPackedButton], 0xFF);
    EXPECT_EQ(unpacked.buttons[3], 0);
    EXPECT_EQ(unpacked.value, 6);
    EXPECT_EQ(unpacked.flags[2], 1);

    // Tags 0 to 8 have classes; others need the game's creator, asked with the stream at the payload.
    const u8 known[] = {8, 0, 0, 0};
    // The length of 1 covers the tag alone, so a raw heartbeat is created even with no payload.
    InputMessage* raw = InputMessage::CreateFromBytes(known, 1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetTag(), kInputRawHeartbeat);
    delete raw;
    const u8 unknown[] = {40, 1};
    EXPECT_EQ(InputMessage::CreateFromBytes(unknown, 2), nullptr);
    EXPECT_EQ(InputMessage::CreateFromBytes(unknown, 0), nullptr); // no tag: 9, no class
    InputMessage::SetCreatorHook([](Stream&, u8 tag) -> InputMessage* {
        return tag == 40 ? new InputMessage_Surrender(3) : nullptr;
    });
    // The same two bytes that gave null above now give the object the hook made, which keeps its
    // own tag rather than 40.
    InputMessage* created = InputMessage::CreateFromBytes(unknown, 2);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetTag(), kInputSurrender);
    delete created;
    // Without this, later tests in the process would still get a message for tag 40.
    InputMessage::SetCreatorHook(nullptr);
}

// A count larger than the packet holds reads nothing large.
TEST(LockstepFormsTest, ShortAndOversizedPayloads)
{
    NetRegisterLockstepMessages();
    NetRegisterLobbyMessages();
    // The last four bytes are a little-endian count of 0x7FFFFFFF with no entries behind it; the
    // message is still created, with an empty list.
    const u8 bigSync[] = {kNetMsgSyncResponse, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    NetMessage* sync = NetMessage::Deserialize(bigSync, sizeof(bigSync), 0, nullptr);
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(static_cast<NetMsgSyncResponse*>(sync)->entries.IsEmpty());
    delete sync;
    const u8 bigSetup[] = {kNetMsgSetupData, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    NetMessage* setup = NetMessage::Deserialize(bigSetup, sizeof(bigSetup), 0, nullptr);
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(static_cast<NetMsgSetupData*>(setup)->setup.IsEmpty());
    delete setup;

    // A short setup keeps the reset values of what it did not reach.
    SetupData data(2, 1);
    // Counts 2 and 1 as in the constructor, seed 5, then maxPlayers 4; the data ends there, so
    // teams stay at -1.
    const u8 shortSetup[] = {2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 4};
    MemReader reader(shortSetup, sizeof(shortSetup), 0);
    data.Read(reader);
    EXPECT_EQ(data.GetGame()->randomSeed, 5u);
    EXPECT_EQ(data.GetGame()->maxPlayers, 4);
    EXPECT_EQ(data.GetPlayerTeam(1), -1);
    EXPECT_EQ(data.GetTeam(0)->value, -1);
}

TEST(LockstepFormsTest, SetupQueries)
{
    SetupData setup(4, 2);
    setup.Reset();
    setup.GetGame()->maxPlayers = 4;
    // A team count of zero gives 0 instead of a division by zero; with two teams it is 4 / 2 = 2.
    EXPECT_EQ(setup.GetPlayersPerTeam(), 0); // no teams
    setup.GetGame()->maxTeams = 2;
    EXPECT_EQ(setup.GetPlayersPerTeam(), 2);
    // An empty name is replaced by the slot's one-based number, so index 2 becomes "3".
    setup.SetPlayerName(2, WString());
    WString three;
    three.Assign(u"3");
    EXPECT_TRUE(setup.GetPlayer(2)->name == three);
    EXPECT_TRUE(setup.AllPlayersReady()); // no humans
    setup.GetPlayer(0)->kind = kSlotHuman;
    setup.GetPlayer(0)->ready = 1;
    // A joining slot holds the match back although the one human is ready; a computer slot needs
    // no ready mark.
    setup.GetPlayer(1)->kind = kSlotJoining;
    EXPECT_FALSE(setup.AllPlayersReady());
    setup.GetPlayer(1)->kind = kSlotComputer;
    EXPECT_TRUE(setup.AllPlayersReady());
    // Teams 0 and 1 exist, so 2 is refused and the player keeps -1.
    setup.SetPlayerTeam(0, 2); // no such team
    EXPECT_EQ(setup.GetPlayerTeam(0), -1);

    SetupData adopted(4, 2);
    // Adopting turns a human slot into a reserved one, while a computer slot keeps its kind.
    adopted.AdoptPlayers(&setup);
    EXPECT_EQ(adopted.GetPlayerKind(0), kSlotReserved);
    EXPECT_EQ(adopted.GetPlayerKind(1), kSlotComputer);
}
} // namespace
