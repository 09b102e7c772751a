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
bool WriteSeed(const std::string& path, const Array<u8>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = bytes.Count() == 0 || std::fwrite(bytes.Data(), 1, bytes.Count(), file) == bytes.Count();
    return std::fclose(file) == 0 && ok;
}

bool MessageSeed(const std::string& folder, const char* name, NetMessage& message)
{
    Array<u8> bytes;
    message.Serialize(bytes);
    return WriteSeed(folder + "/" + name, bytes);
}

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
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: net_fuzz_seeds MESSAGE_FOLDER LAN_FOLDER LOCKSTEP_FOLDER\n");
        return 2;
    }
    const std::string messages = argv[1];
    const std::string lan = argv[2];
    const std::string lockstep = argv[3];
    bool ok = true;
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
    statValue.Set(NetTypedParam::kInt32, &score, 4, 0);
    statRow.SetValue(1, statValue);
    page.Merge(statRow);
    Array<u8> pageBytes;
    ArrayWriter pageWriter(pageBytes);
    page.Write(pageWriter);
    ok = WriteSeed(lockstep + "/stat_page", pageBytes) && ok;
    Array<u8> recordedRow;
    ArrayWriter rowWriter(recordedRow);
    InputQueue::Row row;
    InputMessage_Heartbeat beat;
    row.Add(&beat);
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
    info.statistics.Resize(pageBytes.Count() - 1);
    ok = MessageSeed(messages, "player_info_page_cut", info) && ok;
    NetMsgTeamInfo team;
    team.teamIndex = 1;
    team.team.Add(1);
    ok = MessageSeed(messages, "team_info", team) && ok;
    NetMsgSetMap map(7);
    ok = MessageSeed(messages, "set_map", map) && ok;
    InputMessage_Heartbeat heartbeat;
    heartbeat.buttonMask = 5;
    NetMsgInput input(heartbeat);
    ok = MessageSeed(messages, "input", input) && ok;
    NetMsgSyncResponse response;
    response.player = 1;
    response.entries.AddDefault();
    heartbeat.WriteTo(response.entries[response.entries.AddDefault()]);
    ok = MessageSeed(messages, "sync_response", response) && ok;
    NetMsgChecksum checksum;
    checksum.values.Add(30);
    ok = MessageSeed(messages, "checksum", checksum) && ok;
    NetMsgJoinType join(2);
    join.SetRelay(3);
    ok = MessageSeed(messages, "join_type_relayed", join) && ok;

    Array<u8> query;
    ArrayWriter queryWriter(query);
    u32 head[2] = {NetLANLobby::GetProductTag(), 1};
    u64 searcher = 0x1122334455667788ull;
    queryWriter.Transfer(head, 8);
    queryWriter.Transfer(&searcher, 8);
    ok = WriteSeed(lan + "/query", query) && ok;
    Array<u8> answer;
    ArrayWriter answerWriter(answer);
    head[1] = 2;
    u64 host = 99;
    answerWriter.Transfer(head, 8);
    answerWriter.Transfer(&searcher, 8);
    answerWriter.Transfer(&host, 8);
    SampleInfo().Write(answerWriter);
    ok = WriteSeed(lan + "/answer", answer) && ok;
    String text;
    SampleInfo().WriteText(text);
    Array<u8> textBytes;
    textBytes.AppendRange(reinterpret_cast<const u8*>(text.CStr()), text.Length());
    ok = WriteSeed(lan + "/session_info", textBytes) && ok;
    return ok ? 0 : 1;
}
