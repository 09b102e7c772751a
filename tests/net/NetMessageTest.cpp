/*
 * Pins the byte and text forms that network messages and session descriptions take, and checks how
 * their readers behave on short, oversized or malformed input. Most tests build a value, turn it
 * into bytes with Bytes, pass those to Receive, and compare the message that comes back field by
 * field. The fixture brackets each of its tests with NetStartup and NetShutdown, because messages
 * can be created from bytes only in between. The expected arrays are written by hand, so a change
 * of layout that writer and reader share still fails here. Session descriptions go through two
 * forms, binary inside a message and text, and the two do not carry the same fields.
 */
#include "net/transport/NetMessage.h"

#include "core/Enum.h"
#include "core/NameTable.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/WString.h"
#include "net/session/NetControlMessages.h"
#include "net/session/NetPlayerTable.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Copies the serialized form into a std::vector, which compares with a literal byte list and
// prints its contents when an EXPECT_EQ fails.
std::vector<u8> Bytes(NetMessage& message)
{
    Array<u8> out;
    message.Serialize(out);
    return std::vector<u8>(out.begin(), out.end());
}

// Takes ownership of the message that Deserialize returns; a refused packet becomes an empty
// pointer, so callers test for nullptr before they cast. The 3 is the connection number, which the
// message later reports through GetConnection.
std::unique_ptr<NetMessage> Receive(const std::vector<u8>& bytes)
{
    return std::unique_ptr<NetMessage>(
        NetMessage::Deserialize(bytes.data(), u32(bytes.size()), 3, nullptr));
}

class NetMessageTest : public ::testing::Test
{
protected:
    // The ASSERT matters: without a successful start-up, Receive returns nullptr whatever the
    // bytes are, and the tests would fail for a misleading reason.
    void SetUp() override { ASSERT_EQ(NetStartup(), 0); }
    // The result is ignored, and the call may be the second one in a test, since one test shuts
    // down in its own body.
    void TearDown() override { NetShutdown(); }
};

TEST_F(NetMessageTest, ByteFormsOfTheControlMessages)
{
    NetMsgRegister reg;
    // The first byte is the message type and the second the relay slot. 0xFF stands for no relay
    // and reads back as -1. A message without payload is just these two bytes.
    EXPECT_EQ(Bytes(reg), (std::vector<u8>{0x09, 0xFF}));
    NetMsgPartyIDRequest party;
    EXPECT_EQ(Bytes(party), (std::vector<u8>{0x01, 0xFF}));
    NetMsgVoice voice;
    EXPECT_EQ(Bytes(voice), (std::vector<u8>{0x10, 0xFF}));
    NetMsgPumpSystem pump;
    EXPECT_EQ(Bytes(pump), (std::vector<u8>{0x11, 0xFF}));

    NetMsgJoinType relayed(7);
    relayed.SetRelay(3);
    // Relay 3 takes the place of 0xFF, and the join type 7 follows as a 32-bit little-endian
    // number.
    EXPECT_EQ(Bytes(relayed), (std::vector<u8>{0x0F, 0x03, 7, 0, 0, 0}));

    // The welcome that admits slot 2 into a session of players 0 and 1 lists all three.
    NetMsgWelcome welcome;
    welcome.m_slot = 2;
    welcome.m_hostSlot = 0;
    welcome.m_players.Add(0);
    welcome.m_players.Add(1);
    welcome.m_players.Add(2);
    const std::vector<u8> welcomeBytes = Bytes(welcome);
    // After the two header bytes come 32-bit little-endian values: slot 2, host slot 0, player
    // count 3, then the players 0, 1 and 2. The last four zero bytes belong to nothing this test
    // sets. That makes 2 + 7 * 4 = 30 bytes.
    EXPECT_EQ(welcomeBytes, (std::vector<u8>{3, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2,
                                             0, 0, 0, 0, 0, 0, 0}));
    auto back = Receive(welcomeBytes);
    ASSERT_NE(back, nullptr);
    auto* w = static_cast<NetMsgWelcome*>(back.get());
    EXPECT_EQ(w->m_slot, 2);
    ASSERT_EQ(w->m_players.Count(), 3u);
    EXPECT_EQ(w->m_players[2], 2u);
    EXPECT_EQ(w->GetRelay(), -1);
    // The connection is not in the bytes; it is the argument that Receive passes in.
    EXPECT_EQ(w->GetConnection(), 3);
}

TEST_F(NetMessageTest, UnknownTypesAndEmptyPacketsGiveNoMessage)
{
    EXPECT_EQ(Receive({44, 0xFF}), nullptr);
    EXPECT_EQ(Receive({}), nullptr);
    EXPECT_EQ(Receive({0}), nullptr);
    // Every pump arrives as the synchronized one.
    auto pump = Receive({17, 0xFF});
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->GetChannel(), kNetChannelSynchronized);
    // A payload that ends early leaves the defaults.
    auto shortJoin = Receive({15, 0xFF});
    // The cut payload does not show in the pointer: the caller still gets a message, here with
    // join type 0.
    ASSERT_NE(shortJoin, nullptr);
    EXPECT_EQ(static_cast<NetMsgJoinType*>(shortJoin.get())->m_joinType, 0u);

    // Type 9 is the register message, known while the net layer is up, so the null results below
    // come from the shut-down alone.
    NetShutdown();
    EXPECT_EQ(Receive({9, 0xFF}), nullptr);
    EXPECT_EQ(NetMessageRegistry::Create(9), nullptr);
}

TEST_F(NetMessageTest, TextsCountTheirTerminator)
{
    // The expected bytes are a 32-bit count of UTF-16 units, terminator included, then the units.
    // "ab" gives count 3 and six bytes of text. Empty text is the exception: count 0 and no
    // terminator.
    struct Case
    {
        const char16_t* text;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {u"", {0, 0, 0, 0}},
        {u"A", {2, 0, 0, 0, 'A', 0, 0, 0}},
        {u"ab", {3, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Array<u8> out;
        ArrayWriter writer(out);
        WString text;
        text.Assign(c.text);
        ASSERT_TRUE(NetSerializeWString(text, writer));
        EXPECT_EQ(std::vector<u8>(out.begin(), out.end()), c.bytes);
        // The same function writes or reads depending on the stream it is given, so the bytes just
        // written are fed straight back to it.
        MemReader reader(out);
        WString back;
        EXPECT_TRUE(NetSerializeWString(back, reader));
        EXPECT_TRUE(back == text);
    }
    Array<u8> out;
    ArrayWriter writer(out);
    String auto_sav("auto.sav");
    NetSerializeString(auto_sav, writer);
    // Four count bytes, eight characters and the terminator make 13. The count is 9, its low byte
    // comes first, and the last byte is the terminator.
    EXPECT_EQ(out.Count(), 13u);
    EXPECT_EQ(out[0], 9u);
    EXPECT_EQ(out[12], 0u);
}

// Counts that claim more than the packet holds empty the field and allocate nothing.
TEST_F(NetMessageTest, PeerControlledCountsAreCheckedAgainstTheBytesLeft)
{
    // Read as little-endian, the count is 0x7FFFFFFF, the largest positive signed 32-bit value, so
    // a test for negative counts alone would not stop it. Only four bytes follow.
    const u8 hugeCount[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
    {
        MemReader reader(hugeCount, sizeof(hugeCount), 0);
        // Starts non-empty, so the check below proves that the failed read clears the old text.
        String text("keep");
        EXPECT_FALSE(NetSerializeString(text, reader));
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_TRUE(reader.HasError());
    }
    {
        MemReader reader(hugeCount, sizeof(hugeCount), 0);
        WString text;
        EXPECT_FALSE(NetSerializeWString(text, reader));
        EXPECT_TRUE(text.IsEmpty());
    }
    {
        MemReader reader(hugeCount, sizeof(hugeCount), 0);
        Array<u32> values;
        values.Add(5);
        EXPECT_FALSE(NetSerializeU32Array(values, reader));
        EXPECT_EQ(values.Count(), 0u);
    }
    {
        MemReader reader(hugeCount, sizeof(hugeCount), 0);
        Array<u8> bytes;
        // No result is checked here; the failure shows in the reader's error flag.
        SerializeBytes(bytes, reader);
        EXPECT_EQ(bytes.Count(), 0u);
        EXPECT_TRUE(reader.HasError());
    }
    // A police report whose first array claims 2^30 elements reads as empty arrays.
    std::vector<u8> report = {10, 0xFF, 0, 0, 0, 0x40};
    // With four-byte elements, 2^30 * 4 wraps to 0 in 32-bit arithmetic, so a size check done that
    // way would accept this count.
    auto message = Receive(report);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(static_cast<NetMsgPoliceReport*>(message.get())->m_states.Count(), 0u);
}

// A relay notice names two slots of the peer's choosing: a route joins only slots of the table.
TEST(NetPlayerTableTest, RoutesJoinOnlySlotsOfTheTable)
{
    NetPlayerTable table;
    // Eight slots, numbered 0 to 7.
    table.Reset(8);
    // Each refused call has one bad argument, first the left and then the right, so both must be
    // checked. Slot 8 is the nearest invalid one, just past the end.
    table.AddRoute(1000000, 1);
    table.AddRoute(1, 8);
    EXPECT_FALSE(table.AnyRoutes());
    table.AddRoute(2, 7);
    EXPECT_TRUE(table.IsRouted(2, 7));
    // A route has no direction: adding 2 to 7 also answers for 7 to 2.
    EXPECT_TRUE(table.IsRouted(7, 2));
}

// A description with a value in every field, parameters set out of key order and one key set twice.
NetSessionInfo SampleSessionInfo()
{
    NetSessionInfo info;
    info.SetHostType(kHT_Public);
    WString name;
    name.Assign(u"Quill \u00e9");
    info.SetGameName(name);
    info.SetMaxPlayers(4);
    // 12.5 and the 0.25 below are exact in binary, so the tests can compare them with plain
    // equality after a round trip.
    info.SetPing(12.5f);
    info.SetMinQual(0.25);
    info.GetRegInfo().SetGUID(0x0186A00000000007ull);
    info.GetAddress().SetIPv4(0x0100007F);
    info.GetAddress().SetGUID(77);
    info.SetSyncId(0x1122334455667788ull);
    info.SetParam(9, 1);
    info.SetParam(2, 5);
    // Setting key 9 again replaces its value but keeps its place, so the keys stay in the order 9,
    // 2 and the value of 9 becomes 3.
    info.SetParam(9, 3);
    const u8 level[] = {'l', 'v', 0};
    (void)info.GetParams().SetTyped(4, NetTypedParam::kInt8, level, 3, 2);
    info.SetHostNAT(2);
    info.SetJoinType(1);
    info.SetMultiplex(true);
    info.SetHostGUID(99);
    return info;
}

TEST_F(NetMessageTest, SessionInfoRoundTripsWithItsParameters)
{
    const NetSessionInfo info = SampleSessionInfo();
    const WString& name = info.GetGameName();

    NetMsgMigrateHost message(info);
    auto back = Receive(Bytes(message));
    ASSERT_NE(back, nullptr);
    // This reference points into the message that back owns, so back has to stay alive for all the
    // reads below.
    const NetSessionInfo& read = static_cast<NetMsgMigrateHost*>(back.get())->m_info;
    EXPECT_EQ(read.GetHostType(), u32(kHT_Public));
    EXPECT_TRUE(read.GetGameName() == name);
    EXPECT_EQ(read.GetMaxPlayers(), 4u);
    EXPECT_EQ(read.GetPing(), 12.5f);
    // The session id is the GUID set in the registration info, not a field of its own.
    EXPECT_EQ(read.GetSessionId(), 0x0186A00000000007ull);
    EXPECT_TRUE(read.GetAddress() == info.GetAddress());
    EXPECT_EQ(read.GetSyncId(), 0x1122334455667788ull);
    ASSERT_EQ(read.GetParams().GetEnumCount(), 2u);
    EXPECT_EQ(read.GetParams().GetEnumKey(0), 9u);
    EXPECT_EQ(read.GetParams().GetEnumValueAt(0), 3u);
    EXPECT_EQ(read.GetParams().GetEnumKey(1), 2u);
    EXPECT_EQ(read.GetParams().GetTypedDataSize(4), 3u);
    EXPECT_EQ(read.GetParams().GetTypedOp(4), 0u); // the op does not travel
    EXPECT_TRUE(read.GetMultiplex());
    EXPECT_EQ(read.GetHostGUID().Get(), 99u);

}

// The lobby data "session_info": the description's attribute block, every attribute written.
TEST_F(NetMessageTest, SessionInfoTextFormIsItsAttributeBlock)
{
    NetSessionInfo info = SampleSessionInfo();
    WString name;
    // The quotes inside the name would end the text value early if they were not escaped; the
    // comparison after ReadText shows that the name survives.
    name.Assign(u"Quill \u00e9 \"1\"");
    info.SetGameName(name);

    String text;
    info.WriteText(text);
    const std::string written = text.CStr();
    EXPECT_EQ(written.rfind("NetSessionInfo{", 0), 0u) << written;
    // The parts are searched for one by one, so the order of attributes is not fixed here.
    // MaxTeams and NumReq were never set, yet are written. Numbers appear in decimal:
    // 0x0186A00000000007 is 109951162777600007.
    for (const char* part : {"HostType=4;", "MaxTeams=0;", "NumReq=0;", "Ping=12.5;", "SyncID=1234605616436508552;",
                             "RegInfo=NetRegistrationInfo{GUID=109951162777600007;}", "Address=NetAddress{GUID=77;}",
                             "EnumKeys=[9,2]", "HostNAT=2;", "JoinType=1;", "Multiplex=1;"})
        EXPECT_NE(written.find(part), std::string::npos) << part << " in " << written;

    NetSessionInfo read;
    // Set before the read, so that the check further down can show that ReadText leaves this count
    // alone.
    read.SetNumPlayers(3);
    ASSERT_TRUE(read.ReadText(text.CStr()));
    EXPECT_EQ(read.GetHostType(), u32(kHT_Public));
    EXPECT_TRUE(read.GetGameName() == name);
    EXPECT_EQ(read.GetMaxPlayers(), 4u);
    EXPECT_EQ(read.GetMinQual(), 0.25);
    EXPECT_EQ(read.GetSessionId(), info.GetSessionId());
    EXPECT_EQ(read.GetAddress().GetKind(), u32(kNetAddressNone)); // an address in text is only its identity
    EXPECT_EQ(read.GetAddress().GetGUID(), 77u);
    EXPECT_EQ(read.GetSyncId(), info.GetSyncId());
    EXPECT_TRUE(read.GetParams() == info.GetParams()); // key order and, in text, the op too
    EXPECT_EQ(read.GetParams().GetTypedOp(4), 2u);
    EXPECT_EQ(read.GetHostNAT(), 2u);
    EXPECT_EQ(read.GetJoinType(), 1u);
    EXPECT_TRUE(read.GetMultiplex());
    EXPECT_EQ(read.GetHostGUID().Get(), 99u);
    EXPECT_EQ(read.GetNumPlayers(), 3u); // not an attribute

    // Texts from a lobby that do not parse, or whose parameters do not hold together, leave it as it was.
    const std::string longData = "NetSessionInfo{Params=NetSessionParams{TypedKeys=[1];TypedValues={1=NetTypedParam{"
                                 "Type=6;Data=[" + [] {
                                     std::string bytes = "0";
                                     // One value before the loop and 255 added by it make 256, one
                                     // more than a typed parameter may hold.
                                     for (int i = 1; i < 256; ++i)
                                         bytes += ",1";
                                     return bytes;
                                 }() + "];};};};}";
    // In order: empty text, a missing value, an unclosed string, a key without a value, a value
    // without a key, a key listed twice, and typed data that is too long.
    const std::string bad[] = {
        "",
        "NetSessionInfo{MaxPlayers=",
        "NetSessionInfo{MaxPlayers=4;GameName=\"open",
        "NetSessionInfo{Params=NetSessionParams{EnumKeys=[5];};}",
        "NetSessionInfo{Params=NetSessionParams{EnumValues={5=1;};};}",
        "NetSessionInfo{Params=NetSessionParams{EnumValues={5=1;};EnumKeys=[5,5];};}",
        longData,
    };
    for (const std::string& t : bad)
    {
        SCOPED_TRACE(t.substr(0, 80));
        EXPECT_FALSE(read.ReadText(t.c_str()));
        // These values come from the successful read above; read is reused on purpose, so a failed
        // parse that changed it would show here.
        EXPECT_EQ(read.GetMaxPlayers(), 4u);
        EXPECT_EQ(read.GetParams().GetEnumCount(), 2u);
    }
    // A text that names only some attributes replaces those; parameters are always the text's.
    ASSERT_TRUE(read.ReadText("NetSessionInfo{MaxPlayers=2;}"));
    EXPECT_EQ(read.GetMaxPlayers(), 2u);
    EXPECT_EQ(read.GetSyncId(), info.GetSyncId());
    EXPECT_EQ(read.GetParams().GetEnumCount(), 0u);
}

TEST_F(NetMessageTest, SessionTextsFromPeersCreateNoNames)
{
    // Each place a text names something: a block after the record's class, a nested record's block, a key, a
    // map value's block.
    const char* const shapes[] = {
        "NetSessionInfo{MaxPlayers=3;}",
        "NetSessionInfo\n%s{MaxPlayers=3;}",
        "NetSessionInfo{RegInfo=NetRegistrationInfo %s{GUID=1;};}",
        "NetSessionInfo{%s=1;MaxPlayers=3;}",
        "NetSessionInfo{Params=NetSessionParams{TypedKeys=[1];TypedValues={1=%s{Type=1;};};};}",
    };
    NetSessionInfo info;
    char text[160];
    for (const char* shape : shapes) // the first read of a record type names its attributes
    {
        // The shape without a placeholder ignores the extra argument, as printf-style functions
        // do.
        std::snprintf(text, sizeof(text), shape, "MaxTeams");
        info.ReadText(text);
    }
    // Each call collects one slice of the table, so this many calls go over it once. Names left
    // from earlier work are then not in the baseline count taken next.
    for (u32 i = 0; i < NameTable::kEntryCount / NameTable::kCollectSlice; ++i)
        NameTable::Instance().CollectGarbage();
    const u32 before = NameTable::Instance().LiveCount();
    // n % 5 rotates through the shapes. Four of the five use the name, so 160000 different names
    // reach the parser.
    for (u32 n = 0; n < 200000; ++n)
    {
        char name[24];
        std::snprintf(name, sizeof(name), "peer.name.%u", n);
        std::snprintf(text, sizeof(text), shapes[n % 5], name);
        // The result is ignored: some of these texts may be refused, and what counts is that
        // neither outcome leaves a name behind.
        info.ReadText(text);
    }
    EXPECT_EQ(NameTable::Instance().LiveCount(), before);
    EXPECT_EQ(info.GetMaxPlayers(), 3u); // the known attributes still read
}

TEST_F(NetMessageTest, TypedParametersLongerThan255BytesAreRefused)
{
    std::vector<u8> data(256, 1);
    NetSessionParams params;
    EXPECT_FALSE(params.SetTyped(1, NetTypedParam::kWString, data.data(), 256, 0));
    EXPECT_EQ(params.GetTypedCount(), 0u);
    EXPECT_TRUE(params.SetTyped(1, NetTypedParam::kWString, data.data(), 255, 3));
    // Empty data is accepted, but the op passed with it is dropped: 3 goes in, 0 comes out, and
    // the data pointer is null.
    EXPECT_TRUE(params.SetTyped(2, NetTypedParam::kInt32, data.data(), 0, 3));
    EXPECT_EQ(params.GetTypedOp(2), 0u);
    EXPECT_EQ(params.GetTyped(2)->GetData(), nullptr);

    // A parameter-set form whose typed value claims 256 bytes fails the read.
    Array<u8> bytes;
    ArrayWriter writer(bytes);
    u32 words[] = {0, 1, 5, 3, 256};
    writer.Transfer(words, sizeof(words));
    // All 256 claimed bytes really follow, so the read fails because of the length limit and not
    // because the data runs out.
    writer.Transfer(data.data(), 256);
    MemReader reader(bytes);
    NetSessionParams read;
    EXPECT_FALSE(read.Read(reader));
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(read.GetTypedCount(), 0u);
}

TEST(NetStartupTest, ErrorNamesAndHostTypeNames)
{
    errno = ECONNRESET;
    int code = 0;
    // The platform's errno value is translated to the Winsock name and number, and the number is
    // stored through the pointer.
    EXPECT_STREQ(NetGetErrorName(&code), "WSAECONNRESET");
    EXPECT_EQ(code, 10054);
    // 12345 is 0x3039; the hex digits are padded with spaces to a width of eight.
    EXPECT_STREQ(NetGetErrorNameOf(12345), "Unknown socket err 0x    3039");
    // The lookups below find names only after this registration. Value 2 has no name, so the known
    // values are not contiguous.
    NetRegisterHostTypeNames();
    EXPECT_EQ(Enum::GetValue(typeid(HostType), "kHT_PartyMatch"), 6);
    EXPECT_STREQ(Enum::GetName(typeid(HostType), 1), "kHT_LAN");
    EXPECT_EQ(Enum::GetName(typeid(HostType), 2), nullptr);
    // A shut-down before any start-up still answers 0.
    EXPECT_EQ(NetShutdown(), 0);
}
} // namespace
