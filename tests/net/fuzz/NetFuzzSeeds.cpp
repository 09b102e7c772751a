// Writes the seed packets of the network fuzz targets into a folder: one serialized message of every control
// type, and LAN queries and answers.
#include "core/Stream.h"
#include "core/WString.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/LockstepMessages.h"
#include "net/lockstep/InputRecording.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetStatPage.h"
#include "net/lobby/NetLANLobby.h"
#include "net/session/NetControlMessages.h"
#include "net/session/NetSessionInfo.h"

#include <cstdio>
#include <string>

namespace
{
// Succeeds only when the file opens, takes every byte and closes. An empty array skips the write
// and still leaves an empty file. The folder must already exist, since fopen creates none.
bool WriteSeed(const std::string& path, const Array<u8>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = bytes.Count() == 0 || std::fwrite(bytes.Data(), 1, bytes.Count(), file) == bytes.Count();
    // The close comes first in the condition, so the file is closed after a short write too, and a
    // failure that shows up only when the buffer is flushed still counts.
    return std::fclose(file) == 0 && ok;
}

// Serializes into a fresh array, so the seed holds exactly what the message writes about itself,
// with nothing put in front.
bool MessageSeed(const std::string& folder, const char* name, NetMessage& message)
{
    Array<u8> bytes;
    message.Serialize(bytes);
    return WriteSeed(folder + "/" + name, bytes);
}

// The migrate_host message, the LAN answer and the session_info text all take their content from
// here, so the binary and text forms describe the same session.
NetSessionInfo SampleInfo()
{
    NetSessionInfo info;
    info.SetHostType(4);
    WString name;
    name.Assign(u"seed");
    info.SetGameName(name);
    info.SetMaxPlayers(4);
    info.GetRegInfo().SetGUID(77);
    info.SetParam(3, 9);
    const u8 typed[4] = {1, 2, 3, 4};
    info.GetParams().SetTyped(5, 3, typed, 4, 1);
    return info;
}
// Frames of the remote debug interface's stream, big-endian: total length (text + 12), kind, value, text.
void AppendFrame(Array<u8>& out, u32 kind, u32 value, const char* text, u32 textBytes)
{
    // textBytes includes the terminating zero in the calls that pass a text: "Quill" is 5
    // characters, passed as 6, which makes a total length of 18 and the leading bytes 00 00 00 12
    // in hex.
    const u32 fields[3] = {textBytes + 12, kind, value};
    for (const u32 field : fields)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.Add(u8(field >> shift));
    out.AppendRange(reinterpret_cast<const u8*>(text), textBytes);
}

bool WriteDebugSeeds(const std::string& folder)
{
    Array<u8> hello;
    AppendFrame(hello, 1, 0, "Quill", 6);
    Array<u8> two; // a log line and a value notice in one read
    AppendFrame(two, 6, 0x20002, "Welcome", 8);
    AppendFrame(two, 7, 0, "", 1);
    // The two frames take 20 and 13 bytes. Without the last 3 of those 33, the first frame is
    // whole and the second has 10 bytes, fewer than its own header needs.
    Array<u8> cut = two;
    cut.Resize(cut.Count() - 3);
    Array<u8> shortLength;
    AppendFrame(shortLength, 2, 0, "", 0);
    // Index 3 is the low byte of the big-endian length and the three above it are already zero, so
    // the frame claims 8 bytes while 12 are present.
    shortLength[3] = 8; // below the header's 12
    return WriteSeed(folder + "/hello", hello) && WriteSeed(folder + "/two_frames", two) &&
           WriteSeed(folder + "/cut", cut) && WriteSeed(folder + "/short_length", shortLength);
}

// A whole recording of `humans` humans: the header, the setup, a pause row, then ticks of heartbeat rows.
Array<u8> Recording(s32 humans, u32 ticks)
{
    // The order of the writes is the file format: a reader takes the header, then the setup, then
    // rows, so a new part can't be moved or inserted without changing the reader as well.
    Array<u8> bytes;
    ArrayWriter writer(bytes);
    InputRecording::WriteHeader(writer);
    SetupData setup(u32(humans), 2);
    setup.Reset();
    for (s32 player = 0; player < humans; ++player)
        setup.GetPlayer(player)->kind = kSlotHuman;
    setup.Write(writer);
    // Rows hold pointers to messages, here to locals, so each message has to stay alive until
    // WriteRow has turned it into bytes.
    InputQueue::Row pause;
    InputMessage_Pause paused;
    pause.Add(&paused);
    InputRecording::WriteRow(writer, pause, u32(humans));
    // One message per human, reused for every tick; the array's size limits `humans` to 4.
    InputMessage_Heartbeat beats[4];
    for (u32 t = 0; t < ticks; ++t)
    {
        InputQueue::Row row;
        for (s32 player = 0; player < humans; ++player)
        {
            // The sum makes neighbouring ticks and columns differ: player 1 at tick 2 gets 3.
            // Changing the message again is fine because the previous tick's row has already been
            // written.
            beats[player].buttonMask = t + u32(player);
            row.Add(&beats[player]);
        }
        InputRecording::WriteRow(writer, row, u32(humans));
    }
    return bytes;
}

bool WriteInputFileSeeds(const std::string& folder)
{
    // Dropping two bytes from the end leaves the header, the setup and the earlier rows intact, so
    // reading gets as far as the last row before it runs out.
    Array<u8> cut = Recording(4, 3);
    cut.Resize(cut.Count() - 2);
    return WriteSeed(folder + "/one_human", Recording(1, 5)) && WriteSeed(folder + "/four_humans", Recording(4, 5)) &&
           WriteSeed(folder + "/cut_row", cut);
}

// Socket packets, each led by the platform channel it arrives on: control packets (marker 0xE9 0xB4, then the
// command and its fields), a data packet, and one of the third multiplex entry, led by its session id.
bool WriteSocketSeeds(const std::string& folder)
{
    // Copied below as its 8 bytes in memory, so the seed follows the byte order of the machine
    // that runs this; a little-endian one starts with 04 51 E5 05.
    const u64 session = 0x5E55104;
    struct Control
    {
        const char* name;
        u8 channel;
        // The command byte comes first, then its fields. Only the first `count` bytes go into the
        // packet; the rest of the array is zero filler.
        u8 fields[12];
        u32 count;
    };
    const Control controls[] = {
        {"hello", 2, {1, 0}, 2},       {"hello_reply", 2, {2, 0}, 2}, {"disconnect", 2, {4, 24}, 2},
        {"ping", 3, {5, 7}, 2},        {"pong", 3, {6, 7}, 2},        {"keep_alive", 3, {7}, 1},
    };
    bool ok = true;
    for (const Control& control : controls)
    {
        // The ping entry, for example, becomes the five bytes 03 E9 B4 05 07.
        Array<u8> packet;
        packet.Add(control.channel);
        packet.Add(0xE9);
        packet.Add(0xB4);
        packet.AppendRange(control.fields, control.count);
        // The write stands left of `&& ok`, so it runs even after an earlier failure; swapped, the
        // first failure would skip the remaining seeds.
        ok = WriteSeed(folder + "/" + control.name, packet) && ok;
    }
    Array<u8> connect;
    // Channel, marker, command 3 and one more byte; with the session id behind them the packet is
    // 13 bytes long.
    const u8 head[] = {2, 0xE9, 0xB4, 3, 1};
    connect.AppendRange(head, sizeof(head));
    connect.AppendRange(reinterpret_cast<const u8*>(&session), 8);
    ok = WriteSeed(folder + "/connect", connect) && ok;
    Array<u8> data;
    // Channel 0, followed directly by a serialized message without the control marker.
    data.Add(0);
    NetMsgSetMap map(7);
    Array<u8> message;
    map.Serialize(message);
    data.AppendRange(message.Data(), message.Count());
    ok = WriteSeed(folder + "/data", data) && ok;
    Array<u8> third;
    // Channel byte 8, then the 8 bytes of the session id, then the same message bytes as in the
    // data packet.
    third.Add(8);
    third.AppendRange(reinterpret_cast<const u8*>(&session), 8);
    third.AppendRange(message.Data(), message.Count());
    return WriteSeed(folder + "/third_entry", third) && ok;
}
} // namespace

// Returns 2 for a wrong argument count, 1 when any seed could not be written and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 7)
    {
        std::fprintf(stderr, "usage: net_fuzz_seeds MESSAGE LAN LOCKSTEP DEBUG INPUT_FILE SOCKET (folders)\n");
        return 2;
    }
    const std::string messages = argv[1];
    const std::string lan = argv[2];
    const std::string lockstep = argv[3];
    // These three groups stop at the first failure, while the seeds below are still attempted; the
    // failure stays in `ok` and reaches the exit code.
    bool ok = WriteDebugSeeds(argv[4]) && WriteInputFileSeeds(argv[5]) && WriteSocketSeeds(argv[6]);
    NetMsgRegister reg;
    ok = MessageSeed(messages, "register", reg) && ok;
    NetMsgWelcome welcome;
    welcome.m_slot = 2;
    welcome.m_players.Add(0);
    welcome.m_players.Add(2);
    ok = MessageSeed(messages, "welcome", welcome) && ok;
    NetAddress address;
    address.SetIPv4(0x0100007F);
    address.SetGUID(5);
    NetMsgIntroduction introduction(1, address, 5);
    ok = MessageSeed(messages, "introduction", introduction) && ok;
    NetMsgPeerInfo peer(2, address, 6);
    ok = MessageSeed(messages, "peer_info", peer) && ok;
    NetMsgPoliceReport report;
    // The three arrays get one entry each, so their counts agree.
    report.m_states.Add(2);
    report.m_roundTrips.Add(12.0f);
    report.m_losses.Add(0.5f);
    ok = MessageSeed(messages, "police_report", report) && ok;
    NetMsgMigrateHost migrate(SampleInfo());
    ok = MessageSeed(messages, "migrate_host", migrate) && ok;
    NetMsgPartyIDResponse party(9, 10, 1);
    ok = MessageSeed(messages, "party_id_response", party) && ok;
    NetMsgRemoveRelayedPlayer removed(1, 24, true);
    ok = MessageSeed(messages, "remove_relayed", removed) && ok;

    // Lobby and lock-step payloads.
    SetupData setup(4, 2);
    setup.Reset();
    setup.SetSaveName("auto.sav");
    NetMsgSetupData setupMessage;
    // The writer fills the message's own payload array, so the message seed and the bare lockstep
    // seed below carry identical setup bytes.
    ArrayWriter setupWriter(setupMessage.setup);
    setup.Write(setupWriter);
    ok = MessageSeed(messages, "setup_data", setupMessage) && ok;
    ok = WriteSeed(lockstep + "/setup", setupMessage.setup) && ok;
    Array<u8> command;
    InputMessage_DebugCommand("give_gold 5").WriteTo(command);
    ok = WriteSeed(lockstep + "/debug_command", command) && ok;
    Array<u8> remove;
    InputMessage_RemovePlayer(2, 500).WriteTo(remove);
    ok = WriteSeed(lockstep + "/remove_player", remove) && ok;
    NetStatPage page;
    page.kind = 1;
    NetStatRow statRow;
    statRow.player.Set(76561000000005011ull);
    statRow.name.Assign("seed");
    statRow.rank = 1;
    NetTypedParam statValue;
    const s32 score = 500;
    // The size passed must fit the type: 4 bytes for a 32-bit integer.
    statValue.Set(NetTypedParam::kInt32, &score, 4, 0);
    statRow.SetValue(1, statValue);
    page.Merge(statRow);
    // Kept beyond this seed: the player info messages below embed the same bytes as their
    // statistics.
    Array<u8> pageBytes;
    ArrayWriter pageWriter(pageBytes);
    page.Write(pageWriter);
    ok = WriteSeed(lockstep + "/stat_page", pageBytes) && ok;
    Array<u8> recordedRow;
    ArrayWriter rowWriter(recordedRow);
    InputQueue::Row row;
    InputMessage_Heartbeat beat;
    row.Add(&beat);
    // A null column stands beside the heartbeat, so this row, unlike the heartbeat rows of the
    // recordings, has a column without a message.
    row.Add(nullptr);
    InputRecording::WriteRow(rowWriter, row, 2);
    ok = WriteSeed(lockstep + "/recorded_row", recordedRow) && ok;
    NetMsgPlayerInfo info;
    info.name.Assign(u"seed");
    info.maps.Add(3);
    ok = MessageSeed(messages, "player_info", info) && ok;
    // With the player's leaderboard page, whole and cut short (its rows announced but missing).
    info.statistics = pageBytes;
    ok = MessageSeed(messages, "player_info_page", info) && ok;
    // Only the last byte goes, so everything before it still matches the previous seed. The same
    // message object serves all three seeds, which makes their order matter.
    info.statistics.Resize(pageBytes.Count() - 1);
    ok = MessageSeed(messages, "player_info_page_cut", info) && ok;
    NetMsgTeamInfo team;
    team.teamIndex = 1;
    team.team.Add(1);
    ok = MessageSeed(messages, "team_info", team) && ok;
    NetMsgSetMap map(7);
    ok = MessageSeed(messages, "set_map", map) && ok;
    NetMsgNewSession announced(0x0186A00000000001ull);
    ok = MessageSeed(messages, "new_session", announced) && ok;
    NetMsgJoinFailed failedJoin(0x0186A00000000001ull);
    ok = MessageSeed(messages, "join_failed", failedJoin) && ok;
    NetMsgMutateType mutate;
    mutate.hostType = 5;
    mutate.partyFlag = 1;
    ArrayWriter gameWriter(mutate.game);
    // Uses the setup built above, so the game part matches the one inside the setup_data seed.
    setup.GetGame()->Write(gameWriter);
    ok = MessageSeed(messages, "mutate_type", mutate) && ok;
    InputMessage_Heartbeat heartbeat;
    heartbeat.buttonMask = 5;
    NetMsgInput input(heartbeat);
    ok = MessageSeed(messages, "input", input) && ok;
    NetMsgSyncResponse response;
    response.player = 1;
    // The first entry stays empty. The next line adds a second one and fills it through the index
    // AddDefault returns, so the message holds an empty entry 0 and a heartbeat with mask 5 in
    // entry 1.
    response.entries.AddDefault();
    heartbeat.WriteTo(response.entries[response.entries.AddDefault()]);
    ok = MessageSeed(messages, "sync_response", response) && ok;
    NetMsgChecksum checksum;
    checksum.values.Add(30);
    ok = MessageSeed(messages, "checksum", checksum) && ok;
    NetMsgJoinType join(2);
    join.SetRelay(3);
    ok = MessageSeed(messages, "join_type_relayed", join) && ok;
    // The messages that change a session's or a match's state, for the handlers' target.
    NetMsgReady ready(1);
    ok = MessageSeed(messages, "ready", ready) && ok;
    NetMsgLaunch launch(2, 0);
    ok = MessageSeed(messages, "launch", launch) && ok;
    NetMsgMatchExpired expired;
    ok = MessageSeed(messages, "match_expired", expired) && ok;
    NetMsgExitMatch exitMatch;
    ok = MessageSeed(messages, "exit_match", exitMatch) && ok;
    NetMsgSetMute mute;
    ok = MessageSeed(messages, "set_mute", mute) && ok;
    NetMsgSyncRequest sync(1);
    ok = MessageSeed(messages, "sync_request", sync) && ok;

    Array<u8> query;
    ArrayWriter queryWriter(query);
    // The product tag is read and never set here, and the LAN datagram target doesn't set it
    // either, so both work with the default. The second word is 1 for a query and becomes 2 for
    // the answer.
    u32 head[2] = {NetLANLobby::GetProductTag(), 1};
    // The same number that the LAN datagram target passes to ParseAnswer, so the answer seed is
    // addressed to the searcher it looks for. Change both together.
    u64 searcher = 0x1122334455667788ull;
    queryWriter.Transfer(head, 8);
    queryWriter.Transfer(&searcher, 8);
    ok = WriteSeed(lan + "/query", query) && ok;
    Array<u8> answer;
    ArrayWriter answerWriter(answer);
    head[1] = 2;
    u64 host = 99;
    // Tag and kind, searcher, then host: 24 bytes ahead of the session info, against 16 for the
    // whole query.
    answerWriter.Transfer(head, 8);
    answerWriter.Transfer(&searcher, 8);
    answerWriter.Transfer(&host, 8);
    SampleInfo().Write(answerWriter);
    ok = WriteSeed(lan + "/answer", answer) && ok;
    String text;
    SampleInfo().WriteText(text);
    Array<u8> textBytes;
    // Stored without a terminating zero; the target copies the input into a string, which supplies
    // one.
    textBytes.AppendRange(reinterpret_cast<const u8*>(text.CStr()), text.Length());
    ok = WriteSeed(lan + "/session_info", textBytes) && ok;
    return ok ? 0 : 1;
}
