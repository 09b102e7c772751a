#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/InputRecording.h"
#include "net/lockstep/SetupData.h"

#include "core/Log.h"
#include "core/String.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
InputMessage_Heartbeat* Beat(u64 buttons)
{
    auto* beat = new InputMessage_Heartbeat;
    beat->buttonMask = buttons;
    return beat;
}

std::vector<u8> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A match of two humans whose map marks the setup that was recorded.
void MakeTwoHumans(SetupData& setup, u32 map)
{
    setup.Reset();
    setup.GetPlayer(0)->kind = kSlotHuman;
    setup.GetPlayer(1)->kind = kSlotHuman;
    setup.GetGame()->mapId = map;
}

// The rows a gateway hands out, as the players' button masks ("1 2|..."), until it stops being ready.
std::vector<std::string> DrainRows(DeterministicGateway& gateway)
{
    std::vector<std::string> rows;
    for (int frame = 0; frame < 200; ++frame)
    {
        gateway.Update();
        if (!gateway.IsReady())
            continue;
        InputQueue::Row row(MemoryTag::Network);
        gateway.GatherTickInput(row);
        std::string text;
        for (InputMessage* message : row)
            text += (message != nullptr ? std::to_string(static_cast<InputMessage_Heartbeat*>(message)->buttonMask) : ".") + " ";
        rows.push_back(text);
    }
    return rows;
}

// The header and a row record as bytes; the reader's verdict on headers.
TEST(InputRecordingTest, ByteForms)
{
    Array<u8> bytes(MemoryTag::Network);
    {
        ArrayWriter writer(bytes);
        InputRecording::WriteHeader(writer);
    }
    ASSERT_EQ(bytes.Count(), InputRecording::kHeaderSize);
    const u8 start[] = {'C', 'P', 'S', 'M', 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.Data(), start, sizeof(start)), 0);

    struct HeaderCase
    {
        std::vector<u8> bytes;
        bool accepted;
    };
    const std::vector<HeaderCase> headers = {
        {{'C', 'P', 'S', 'M', 6, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true}, // any three words
        {{'M', 'S', 'P', 'C', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},   // the other byte order
        {{'C', 'P', 'S', 'M', 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},   // another version
        {{'C', 'P', 'S', 'M', 6, 0, 0, 0, 0, 0}, false},                                 // cut short
    };
    for (const HeaderCase& header : headers)
    {
        MemReader reader(header.bytes.data(), u32(header.bytes.size()), 0);
        EXPECT_EQ(InputRecording::ReadHeader(reader), header.accepted) << header.bytes.size();
    }

    // Two players, only the first sent a heartbeat: 01 01, its 16 bytes, then 00.
    InputQueue::Row row(MemoryTag::Network);
    InputMessage_Heartbeat* beat = Beat(0x0102);
    row.Add(beat);
    row.Add(nullptr);
    Array<u8> record(MemoryTag::Network);
    {
        ArrayWriter writer(record);
        InputRecording::WriteRow(writer, row, 2);
    }
    ASSERT_EQ(record.Count(), 19u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], kInputHeartbeat);
    EXPECT_EQ(record[2], 0x02);
    EXPECT_EQ(record[3], 0x01);
    EXPECT_EQ(record[18], 0);
    MemReader reader(record);
    InputQueue::Row back(MemoryTag::Network);
    ASSERT_TRUE(InputRecording::ReadRow(reader, 2, back));
    ASSERT_EQ(back.Count(), 2u);
    ASSERT_NE(back[0], nullptr);
    EXPECT_EQ(static_cast<InputMessage_Heartbeat*>(back[0])->buttonMask, 0x0102u);
    EXPECT_EQ(back[1], nullptr);
    delete back[0];
    MemReader cut(record.Data(), 10, 0);
    EXPECT_FALSE(InputRecording::ReadRow(cut, 2, back));
    EXPECT_EQ(back.Count(), 0u);
    delete beat;
}

// Of Auto_1, Auto_2 and Auto_12, only the first two are candidates and the newer is played; a new recording takes
// the first digit without a file.
TEST(InputRecordingTest, AutomaticNames)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/";
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::vector<std::pair<const char*, int>> files = {
        {"Auto_1.input", -30}, {"Auto_2.input", -20}, {"Auto_12.input", -10}, {"Other.input", 0}};
    for (const auto& [name, age] : files)
    {
        WriteBytes(path + name, {1});
        std::filesystem::last_write_time(path + name, now + std::chrono::seconds(age));
    }
    String latest;
    ASSERT_TRUE(InputRecording::FindLatestAutoRecording(path.c_str(), latest));
    EXPECT_STREQ(latest.CStr(), "Auto_2.input");
    String next;
    InputRecording::ChooseAutoRecordingName(path.c_str(), next);
    EXPECT_STREQ(next.CStr(), "Auto_0.input");

    TempFolder empty;
    EXPECT_FALSE(InputRecording::FindLatestAutoRecording((empty.Path() + "/").c_str(), latest));
}

// A recorded match of two players plays back with the same rows and the recorded setup; live input is ignored
// during playback, and the playback stops at the end of the file.
TEST(InputRecordingTest, RecordedMatchPlaysBack)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/";
    std::vector<std::string> recorded;
    {
        SetupData setup(2, 2);
        MakeTwoHumans(setup, 9);
        DeterministicGateway gateway(nullptr, nullptr);
        gateway.Configure(&setup, 0, 1, false);
        ASSERT_TRUE(gateway.OpenRecording(path.c_str()));
        gateway.Update();
        gateway.OnPlayerInputDelay(1, 1);
        for (u64 t = 0; t < 20; ++t)
        {
            gateway.SendInputMessage(Beat(t));
            gateway.AddRemoteInput(1, Beat(100 + t));
            if (t == 5)
                gateway.SendInputMessage(new InputMessage_DebugCommand("give_gold 5")); // a command row between
            while (gateway.IsReady())
            {
                InputQueue::Row row(MemoryTag::Network);
                gateway.GatherTickInput(row);
                std::string text;
                for (InputMessage* message : row)
                    text += std::to_string(static_cast<InputMessage_Heartbeat*>(message)->buttonMask) + " ";
                recorded.push_back(text);
            }
        }
    }
    ASSERT_EQ(recorded.size(), 21u); // the row of the initial delay, then one per tick
    {
        // Live input is not cycled.
        SetupData setup(2, 2);
        MakeTwoHumans(setup, 9);
        DeterministicGateway live(nullptr, nullptr);
        live.Configure(&setup, 0, 1, false);
        live.Update();
        live.CyclePlayer();
        EXPECT_EQ(live.GetLocalColumn(), 0);
    }
    const std::string file = path + "Auto_0.input";

    SetupData configured(2, 2);
    MakeTwoHumans(configured, 3);
    DeterministicGateway playback(nullptr, nullptr);
    playback.Configure(&configured, 0, 1, false);
    ASSERT_TRUE(playback.OpenPlayback(path.c_str(), ""));
    playback.Update();
    EXPECT_EQ(playback.GetSetup()->GetGame()->mapId, 9u);
    // game.CyclePlayer: the local column walks the recording's humans, and the rows stay the recording's.
    ASSERT_EQ(playback.GetLocalColumn(), 0);
    playback.CyclePlayer();
    EXPECT_EQ(playback.GetLocalColumn(), 1);
    playback.CyclePlayer();
    playback.CyclePlayer();
    EXPECT_EQ(playback.GetLocalColumn(), 1);
    playback.SendInputMessage(Beat(77)); // deleted: the recording is the input
    EXPECT_EQ(DrainRows(playback), recorded);
    EXPECT_FLOAT_EQ(playback.GetPlaybackProgress(), 1.0f);
    EXPECT_TRUE(playback.GetSentChecksums().IsEmpty());

    // A file cut inside its last row plays the rows before it.
    std::vector<u8> bytes = ReadBytes(file);
    bytes.resize(bytes.size() - 5);
    WriteBytes(path + "cut.input", bytes);
    DeterministicGateway cut(nullptr, nullptr);
    cut.Configure(&configured, 0, 1, false);
    ASSERT_TRUE(cut.OpenPlayback(path.c_str(), "cut.input"));
    cut.Update();
    EXPECT_EQ(DrainRows(cut), std::vector<std::string>(recorded.begin(), recorded.end() - 1));
}

// A missing file, another magic or another version leave the match on live input; a recorded pause toggles its
// column and leaves no row.
TEST(InputRecordingTest, BadFilesAndRecordedPauses)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/";
    SetupData setup(2, 2);
    MakeTwoHumans(setup, 3);
    Array<u8> good(MemoryTag::Network);
    {
        ArrayWriter writer(good);
        InputRecording::WriteHeader(writer);
        setup.Write(writer);
        // A row of a pause alone, then a heartbeat row.
        const u8 rows[] = {1, kInputPause, 0};
        writer.Transfer(const_cast<u8*>(rows), sizeof(rows));
        InputQueue::Row row(MemoryTag::Network);
        InputMessage_Heartbeat a, b;
        row.Add(&a);
        row.Add(&b);
        InputRecording::WriteRow(writer, row, 2);
    }
    std::vector<u8> bytes(good.Data(), good.Data() + good.Count());
    WriteBytes(path + "good.input", bytes);
    std::vector<u8> swapped = bytes;
    std::swap(swapped[0], swapped[3]);
    std::swap(swapped[1], swapped[2]);
    WriteBytes(path + "swapped.input", swapped);
    std::vector<u8> version = bytes;
    version[4] = 7;
    WriteBytes(path + "version.input", version);

    for (const char* name : {"missing.input", "swapped.input", "version.input"})
    {
        DeterministicGateway gateway(nullptr, nullptr);
        gateway.Configure(&setup, 0, 1, false);
        EXPECT_FALSE(gateway.OpenPlayback(path.c_str(), name)) << name;
        EXPECT_FALSE(gateway.IsPlayingBack()) << name;
    }

    DeterministicGateway gateway(nullptr, nullptr);
    gateway.Configure(&setup, 0, 1, false);
    ASSERT_TRUE(gateway.OpenPlayback(path.c_str(), "good.input"));
    gateway.Update();
    gateway.Update();
    ASSERT_NE(gateway.GetHumanQueue(), nullptr);
    EXPECT_EQ(gateway.GetHumanQueue()->GetRowCount(), 1u);
    EXPECT_TRUE(gateway.GetHumanQueue()->IsColumnPaused(0));
    EXPECT_FALSE(gateway.GetHumanQueue()->IsColumnPaused(1));
}
// A row whose presence byte is neither 0 nor 1 ends the playback there, with a log line naming the file; the rows
// before it play.
TEST(InputRecordingTest, AnUnreadablePresenceByteEndsThePlayback)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/";
    SetupData setup(2, 2);
    MakeTwoHumans(setup, 3);
    Array<u8> bytes(MemoryTag::Network);
    {
        ArrayWriter writer(bytes);
        InputRecording::WriteHeader(writer);
        setup.Write(writer);
        InputQueue::Row row(MemoryTag::Network);
        InputMessage_Heartbeat a, b;
        row.Add(&a);
        row.Add(&b);
        InputRecording::WriteRow(writer, row, 2);
        const u8 bad[] = {2, 0};
        writer.Transfer(const_cast<u8*>(bad), sizeof(bad));
        InputRecording::WriteRow(writer, row, 2); // never reached
    }
    WriteBytes(path + "bad.input", std::vector<u8>(bytes.Data(), bytes.Data() + bytes.Count()));

    static std::vector<std::string> s_warnings;
    s_warnings.clear();
    const LogSinkFn sink = [](void*, u32, s32 level, const char* line)
    {
        if (level == kLogWarning)
            s_warnings.push_back(line);
    };
    ASSERT_TRUE(Log::Get().AddSink(sink, nullptr));
    DeterministicGateway gateway(nullptr, nullptr);
    gateway.Configure(&setup, 0, 1, false);
    ASSERT_TRUE(gateway.OpenPlayback(path.c_str(), "bad.input"));
    gateway.Update();
    gateway.Update();
    InputQueue::Row out(MemoryTag::Network);
    gateway.GatherTickInput(out);
    EXPECT_EQ(out.Count(), 2u);
    gateway.Update();
    EXPECT_EQ(gateway.GetHumanQueue()->GetRowCount(), 0u);
    EXPECT_EQ(gateway.GetPlaybackProgress(), 1.0f);
    Log::Get().RemoveSink(nullptr, sink);
    ASSERT_EQ(s_warnings.size(), 1u);
    EXPECT_NE(s_warnings[0].find(path + "bad.input"), std::string::npos) << s_warnings[0];
}

struct SurrenderRecorder final : DeterministicGatewayCallbacks
{
    void OnSurrenderCommand(s32 teamPlusOne) override { teams.push_back(teamPlusOne); }
    std::vector<s32> teams;
};

// Ticks and teams come from peers: a sync response's ticks past the 32-bit range are dropped, and the extreme
// values wrap nowhere.
TEST(InputRecordingTest, PeerNumbersAtTheLimitsDoNotOverflow)
{
    SetupData setup(2, 2);
    MakeTwoHumans(setup, 3);
    DeterministicGateway gateway(nullptr, nullptr);
    gateway.Configure(&setup, 0, 1, false);
    gateway.Update();
    ASSERT_NE(gateway.GetHumanQueue(), nullptr);
    Array<Array<u8>> entries;
    for (int i = 0; i < 3; ++i)
        InputMessage_Heartbeat().WriteTo(entries[entries.AddDefault()]);
    const u32 rows = gateway.GetHumanQueue()->GetRowCount();
    gateway.OnSyncResponse(1, 1, 0x7FFFFFFF, entries);
    EXPECT_LE(gateway.GetHumanQueue()->GetRowCount(), rows + 1);
    EXPECT_TRUE(gateway.IsRemoved(1));

    // A checksum for the lowest tick ages the history; the highest team surrenders as the team after it.
    SurrenderRecorder recorder;
    DeterministicGateway other(&recorder, nullptr);
    other.Configure(&setup, 0, 1, false);
    other.Update();
    other.OnPlayerInputDelay(1, 1);
    other.AddRemoteInput(1, new InputMessage_Checksum(0, 1));
    other.AddRemoteInput(1, new InputMessage_Checksum(0x80000000u, 2));
    other.AddRemoteInput(1, new InputMessage_Surrender(0x7FFFFFFF));
    for (u64 t = 0; t < 3; ++t)
    {
        other.SendInputMessage(Beat(t));
        other.AddRemoteInput(1, Beat(100 + t));
    }
    EXPECT_EQ(DrainRows(other).size(), 4u); // the row of the initial delay, then one per tick
    EXPECT_EQ(recorder.teams, std::vector<s32>{s32(0x80000000u)});
}
} // namespace
