/*
 * Keeps a running session healthy: it moves the host role, checks players before a match, judges
 * bad links and carries voice. Update drives it through countdown timers and one deadline, while
 * the On... methods take in what other machines broadcast. Players report round trip, jitter and
 * loss for each slot; these reports, stored on the players, feed the strike verdict, the host
 * scores and the link queries. ChooseHost reads the scores RankHosts stores, so ranking has to
 * come before a choice by score. Slots index both the player table and the report arrays, and -1
 * stands for no slot.
 */
#include "net/session/NetSession.h"

#include "core/Log.h"
#include "net/session/NetControlMessages.h"
#include "net/session/NetQualitySettings.h"
#include "net/session/NetSessionCallbacks.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStartup.h"

#include <cfloat>

// The registration is updated first, so the lobby owner compared below is the current one. Without
// a channel the rest is skipped, which also halts session time and with it the arbitration
// deadline. A countdown at 0 is stopped: the test before the subtraction keeps it from running
// below zero and firing again. A countdown that fires restarts from the full interval, so any
// overshoot is dropped.
void NetSession::Update(float dt)
{
    m_registration.Update(dt);
    // ChooseHost records this slot when the lobby's owner already was the host or the pending
    // host. Once the ownership passes to a player in another slot, the record is cleared and the
    // host role follows the new owner through a forced migration.
    if (m_ownerSlot >= 0)
    {
        const NetPlayer* owner = m_players.FindByGuid(m_registration.GetLobbyOwner());
        if (owner && owner->GetSlot() != m_ownerSlot)
        {
            m_ownerSlot = -1;
            if (!IsHostOrPending(owner->GetSlot()))
                Migrate(true);
        }
    }
    if (!m_channel)
        return;
    m_sessionTime += dt;
    // The deadline is a point in session time, not a countdown, and 0 means none is set. It is
    // cleared before the forced finish, so the finish runs once.
    if (m_arbitrationDeadline > 0.0f && m_sessionTime > m_arbitrationDeadline)
    {
        m_arbitrationDeadline = 0.0f;
        FinishArbitration(true);
    }
    const NetQualitySettings& quality = NetQualitySettings::Get();
    if (m_policeTimer > 0.0f && (m_policeTimer -= dt) <= 0.0f)
    {
        m_policeTimer = quality.policeBroadcastInterval;
        SendPoliceReport();
    }
    if (m_analyzeTimer > 0.0f && (m_analyzeTimer -= dt) <= 0.0f)
    {
        m_analyzeTimer = quality.policeAnalyzeInterval;
        // Unreachable players are dropped even while policing is off; the switch holds back the
        // verdict alone.
        DropUnreachablePlayers();
        if (m_policing)
            RunVerdict();
    }
    // The pending host has had its time to take over. Forgetting it means its messages no longer
    // pass as those of a host unless it has become the host.
    if (m_settleTimer > 0.0f && (m_settleTimer -= dt) <= 0.0f)
    {
        m_settleTimer = 0.0f;
        m_pendingHost = -1;
    }
}

// Answers the slot that should be host, or -1 when nobody qualifies. The lobby's owner goes before
// any score. Unforced, the present and the pending host are passed over, since they are the ones
// being replaced; forced, they stay eligible and an owner who is already host is simply returned.
s32 NetSession::ChooseHost(bool force)
{
    const u64 owner = m_registration.GetLobbyOwner();
    if (owner != 0)
        if (const NetPlayer* player = m_players.FindByGuid(owner))
        {
            if (!IsHostOrPending(player->GetSlot()) || force)
                return player->GetSlot();
            m_ownerSlot = player->GetSlot();
        }
    // A later slot must beat the best so far by this share, so near-equal scores do not move the
    // choice. With a scoreDifference of 0.1 and a best of 100, a score of 95 changes nothing and
    // 85 takes the place.
    const float keep = 1.0f - NetQualitySettings::Get().scoreDifference;
    s32 best = -1;
    s32 first = -1;
    float bestScore = FLT_MAX;
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const s32 slot = s32(i);
        const NetPlayer* player = m_players.Get(slot);
        if (!player || m_players.HasRoutes(slot) || (!force && IsHostOrPending(slot)))
            continue;
        // The first eligible slot is the fallback for when no score passes the comparison below.
        if (first < 0)
            first = slot;
        if (player->GetHostScore() < keep * bestScore)
        {
            best = slot;
            bestScore = player->GetHostScore();
        }
    }
    return best >= 0 ? best : first;
}

// Unforced, this replaces a host that is leaving; forced, it moves the role while the host may
// still be here. Answers 0 when a host is settled or awaited, and 2, also kept in m_error, when
// there is no candidate.
s32 NetSession::Migrate(bool force)
{
    if (!force)
    {
        // The old host leaves the registration before the new choice is made. The ranking's return
        // value is not needed: what counts is the score it stores on each player, which ChooseHost
        // then reads.
        if (const NetPlayer* old = m_players.Get(m_host))
            m_registration.OnPlayerRemoved(old->GetGUID());
        // The departing host's links leave the scores: every remaining player ranks the others on the same links.
        const NetQualitySettings& quality = NetQualitySettings::Get();
        (void)RankHosts(quality.InputDelayRoundTripWeight(), quality.InputDelayJitterWeight(), m_host);
    }
    const s32 chosen = ChooseHost(force);
    if (!force && chosen >= 0)
    {
        // The choice goes by the scores unless the platform lobby's owner is still here; either way the log names
        // the player chosen, so that equal scores (where the first slot keeps the place) name the same one.
        const NetPlayer* player = m_players.Get(chosen);
        const u64 owner = m_registration.GetLobbyOwner();
        if (owner != 0 && player != nullptr && player->GetGUID() == owner)
            Log::Get().Printf(kLogAlways, kLogTrace, "Net: the lobby's owner, player %d, is the new host", chosen);
        else
            Log::Get().Printf(kLogAlways, kLogTrace, "Net: host scores rank player %d best", chosen);
    }
    if (chosen < 0)
    {
        m_error = 2;
        return 2;
    }
    // Nothing to do when the chosen player has the role or is already awaited; this also keeps a
    // repeated call from restarting the settle timer.
    if (IsHostOrPending(chosen))
        return 0;
    if (chosen == m_players.GetLocalSlot())
    {
        // The description is taken by value, or as a default one when there is none, before the
        // registration changes hands. The role is taken before the broadcast, so this machine
        // already counts itself as host when the message goes out.
        const NetSessionInfo copy = GetInfo() ? *GetInfo() : NetSessionInfo();
        m_registration.Migrate(copy, true);
        m_host = chosen;
        NetMsgMigrateHost message(*GetInfo());
        Broadcast(message);
    }
    // The chosen player is awaited for the settle time. A forced move with the host still in the
    // table sets no pending host: the old host stays in charge until the new one announces itself.
    if (!force || !m_players.Get(m_host))
    {
        m_pendingHost = chosen;
        m_settleTimer = NetQualitySettings::Get().hostSettleTime;
    }
    return 0;
}

void NetSession::OnMigrateHost(NetMessage& message, const NetSessionInfo& info)
{
    m_settleTimer = 0.0f;
    const s32 sender = message.GetSender();
    if (sender < 0 || sender == m_players.GetLocalSlot())
        return;
    // The host hands itself over, or the platform lobby makes its owner the host; a joiner that claims the host
    // while the host is here is not heard. Another joiner hears the claim even before it sees the host leave.
    const NetPlayer* claimant = m_players.Get(sender);
    // An identifier of 0 must not count as a match, because the lobby's owner is also 0 when there
    // is none.
    const bool owner = claimant != nullptr && claimant->GetGUID() != 0 &&
                       claimant->GetGUID() == m_registration.GetLobbyOwner();
    if (IsHost() && !IsHostOrPending(sender) && !owner)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "host migration from player %d dropped: this machine is the host",
                          sender);
        return;
    }
    if (m_players.Get(sender))
        m_registration.Migrate(info, false);
    m_host = sender;
}

void NetSession::OnGUIDUpdate(NetMessage& message, u64 id)
{
    if (message.GetSender() != m_players.GetLocalSlot() && m_channel)
        m_channel->AddAlias(id);
}

void NetSession::SendJoinType(u32 joinType)
{
    if (!IsHost())
        return;
    NetMsgJoinType message(joinType);
    Broadcast(message);
}

void NetSession::OnJoinType(NetMessage& message, u32 joinType)
{
    // The pending host is heard as well as the host, so a change it sends during a handover is not
    // lost.
    if (!IsHostOrPending(message.GetSender()))
        return;
    m_registration.SetJoinType(joinType);
    if (m_callbacks)
        m_callbacks->OnJoinTypeChanged(joinType);
}

// Every machine enters the launching state and sets the deadline, 5 units of session time ahead,
// but the request comes from the host, and FinishArbitration does nothing elsewhere.
void NetSession::StartArbitration()
{
    m_state = kLaunching;
    m_arbitrationDeadline = m_sessionTime + 5.0f;
    if (IsHost())
    {
        NetMsgArbitrationRequest request(m_registration.GetArbitrationValue());
        Broadcast(request);
    }
}

void NetSession::OnArbitrationRequest(NetMessage& message, u64 value)
{
    if (IsHost() || message.GetSender() == m_players.GetLocalSlot())
        return;
    NetMsgArbitrationResponse response(m_registration.CheckArbitrationValue(value));
    Broadcast(response);
}

// Each answer marks its sender, and the host then tries to finish. The attempt ends quietly while
// another player has yet to answer, so the last answer completes the round without waiting for the
// deadline.
void NetSession::OnArbitrationResponse(NetMessage& message)
{
    NetPlayer* player = m_players.Get(message.GetSender());
    if (!player)
        return;
    player->SetState(NetPlayer::kArbitrated);
    if (IsHost())
        FinishArbitration(false);
}

// Runs on the host in three steps: all others must have answered, this machine's own value must
// check out, and the registration must know each player who answered. Only then does the callback
// hear that all are ready.
void NetSession::FinishArbitration(bool force)
{
    if (!IsHost())
        return;
    const s32 local = m_players.GetLocalSlot();
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const NetPlayer* player = m_players.Get(s32(i));
        // States are ordered, so a player already past kArbitrated counts as having answered.
        if (!player || s32(i) == local || player->GetState() >= NetPlayer::kArbitrated)
            continue;
        // Unforced, one missing answer stops the attempt with nothing changed. Forced, the silent
        // player is disconnected and the round goes on without it.
        if (!force)
            return;
        DisconnectPlayer(s32(i), 19);
    }
    if (!m_registration.CheckArbitrationValue(m_registration.GetArbitrationValue()))
    {
        Fail(19);
        return;
    }
    // Having answered is not enough: a player whom the registration does not list as arbitrated is
    // disconnected too.
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const NetPlayer* player = m_players.Get(s32(i));
        if (player && s32(i) != local && player->GetState() >= NetPlayer::kArbitrated &&
            !m_registration.IsPlayerArbitrated(player->GetGUID()))
            DisconnectPlayer(s32(i), 19);
    }
    m_arbitrationDeadline = 0.0f;
    if (m_callbacks)
        m_callbacks->OnAllReady();
}

// Answers false when a match is already running, so the registration is not told of the same start
// twice.
bool NetSession::StartMatch()
{
    if (m_state == kInGame)
        return false;
    m_state = kInGame;
    m_registration.OnGameStarted();
    return true;
}

void NetSession::EndMatch()
{
    if (m_state != kInGame)
        return;
    // A party goes straight back to kConnected; other host types stay in kGameOver until
    // ReturnToLobby.
    m_state = m_registration.GetHostType() == kHT_Party ? kConnected : kGameOver;
    m_registration.OnGameEnded();
}

void NetSession::ReturnToLobby()
{
    if (m_state == kGameOver)
        m_state = kConnected;
}

// Works only in a session with the police flag, and does nothing when the state is unchanged.
// Switching off leaves both timers running, so reports still go out.
void NetSession::SetPolicing(bool on)
{
    if (!(m_flags & kFlagPolice) || m_policing == on)
        return;
    m_policing = on;
    NetSocket* socket = NetSocket::Get();
    if (!on)
    {
        // The round trips are saved for every slot, empty ones included, so that the index stays
        // the slot.
        m_savedRoundTrips.Free();
        for (u32 i = 0; i < m_players.Capacity(); ++i)
            m_savedRoundTrips.Add(GetRoundTrip(s32(i)));
        return;
    }
    // Each connection's statistics restart from the round trip saved when policing went off, or
    // from 0 when none was saved. What was measured in between therefore does not count against a
    // player.
    for (u32 i = 0; i < m_players.Capacity(); ++i)
        if (const NetPlayer* player = m_players.Get(s32(i)); player && socket)
            socket->ResetStatistics(player->GetConnection(), i < m_savedRoundTrips.Count() ? m_savedRoundTrips[i] : 0.0f);
    const NetQualitySettings& quality = NetQualitySettings::Get();
    m_policeTimer = quality.policeBroadcastInterval;
    m_analyzeTimer = quality.policeAnalyzeInterval;
    m_savedRoundTrips.Free();
}

// Each slot adds one entry to all five arrays, zeros for an empty one, so a receiver can index
// them by slot. A relayed player gets its state and zeros: there is no direct link to measure.
void NetSession::SendPoliceReport()
{
    NetSocket* socket = NetSocket::Get();
    NetMsgPoliceReport report;
    const s32 local = m_players.GetLocalSlot();
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const NetPlayer* player = m_players.Get(s32(i));
        u32 state = 0;
        float roundTrip = 0.0f, jitter = 0.0f, loss = 0.0f, limit = 0.0f;
        if (player && m_players.IsRouted(local, s32(i)))
            state = NetPlayer::kLinkRelayed;
        else if (player && socket)
        {
            const s32 c = player->GetConnection();
            state = m_channel && m_channel->IsUnreachable(c) ? NetPlayer::kLinkUnreachable : NetPlayer::kLinkDirect;
            roundTrip = socket->GetRoundTrip(c);
            jitter = socket->GetJitter(c);
            loss = socket->GetLoss(c);
            // The tolerated loss depends on the connection's age, and it travels with the loss so
            // that all machines judge by the reporter's limit.
            limit = NetQualitySettings::Get().LossLimit(socket->GetAge(c));
        }
        report.m_states.Add(state);
        report.m_roundTrips.Add(roundTrip);
        report.m_jitters.Add(jitter);
        report.m_losses.Add(loss);
        report.m_lossLimits.Add(limit);
    }
    Broadcast(report);
}

void NetSession::OnPoliceReport(NetMsgPoliceReport& report)
{
    if (NetPlayer* player = m_players.Get(report.GetSender()))
        player->SetReport(report.m_states, report.m_roundTrips, report.m_jitters, report.m_losses,
                          report.m_lossLimits);
}

s32 NetSession::FirstUnreachablePlayer() const
{
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const NetPlayer* player = m_players.Get(s32(i));
        if (player && s32(i) != m_players.GetLocalSlot() && m_channel &&
            m_channel->IsUnreachable(player->GetConnection()))
            return s32(i);
    }
    return -1;
}

// Losing contact here is not enough to remove a player, as the fault may lie in one link. If slot
// 2 is unreachable from here but slot 1 is reachable and reports a direct link to it, slot 2
// stays.
void NetSession::DropUnreachablePlayers()
{
    for (u32 j = 0; j < m_players.Capacity(); ++j)
    {
        const NetPlayer* target = m_players.Get(s32(j));
        if (!target || s32(j) == m_players.GetLocalSlot() || !m_channel ||
            !m_channel->IsUnreachable(target->GetConnection()))
            continue;
        bool heard = false;
        for (u32 i = 0; i < m_players.Capacity() && !heard; ++i)
        {
            const NetPlayer* other = m_players.Get(s32(i));
            // Reports from players who are themselves unreachable are not counted, as they may be
            // stale, and a relayed link is no proof of contact either.
            heard = other && i != j && !m_channel->IsUnreachable(other->GetConnection()) &&
                    other->GetLinkState(s32(j)) == NetPlayer::kLinkDirect;
        }
        if (!heard)
            RemovePlayer(s32(j), 24, true);
    }
}

// Finds the player with the worst links from all reports and gives it a strike. A reporter can
// cast two votes against a slot, one for round trip and one for loss; the most votes decide, and
// ties go by how far the limits are exceeded.
void NetSession::RunVerdict()
{
    const NetQualitySettings& quality = NetQualitySettings::Get();
    const u32 capacity = m_players.Capacity();
    Array<u32> votes;
    for (u32 j = 0; j < capacity; ++j)
        votes.Add(0);
    for (u32 i = 0; i < capacity; ++i)
    {
        const NetPlayer* reporter = m_players.Get(s32(i));
        if (!reporter)
            continue;
        for (u32 j = 0; j < reporter->GetReportSize() && j < capacity; ++j)
        {
            if (!m_players.Get(s32(j)))
                continue;
            if (reporter->GetReportedRoundTrip(s32(j)) > quality.maxPing)
                ++votes[j];
            if (reporter->GetReportedLossLimit(s32(j)) < reporter->GetReportedLoss(s32(j)))
                ++votes[j];
        }
    }
    u32 most = 0;
    for (u32 v : votes)
        most = v > most ? v : most;
    // Without a single vote the verdict ends here and the strikes stay as they are.
    if (most == 0)
        return;
    Array<s32> candidates;
    for (u32 j = 0; j < capacity; ++j)
    {
        NetPlayer* player = m_players.Get(s32(j));
        if (votes[j] == most)
            candidates.Add(s32(j));
        else if (player && player->GetStrikes() > 0)
            player->SetStrikes(player->GetStrikes() - 1);
    }
    s32 culprit = candidates[0];
    if (candidates.Count() > 1)
    {
        // With maxPing 200, a first candidate averaging 250 scores 50/250 = 0.2. A second
        // averaging 400 scores 150/400 = 0.375 and becomes the culprit. Had it averaged 300,
        // 50/300 = 0.17 would leave the first in place, though the bar would still rise to 300.
        float bestRoundTrip = quality.maxPing;
        float score = 0.0f;
        for (s32 candidate : candidates)
        {
            float roundTrips = 0.0f, excess = 0.0f;
            u32 reporters = 0;
            for (u32 i = 0; i < capacity; ++i)
                if (const NetPlayer* reporter = m_players.Get(s32(i)))
                {
                    ++reporters;
                    roundTrips += reporter->GetReportedRoundTrip(candidate);
                    // A reported loss of 0 has no excess: it adds 0 instead of dividing by zero.
                    const float loss = reporter->GetReportedLoss(candidate);
                    // The excess is a share of the loss, so it compares with the round trip score:
                    // loss 0.10 against limit 0.04 gives 0.6. A loss under its limit counts
                    // negative and offsets other reports.
                    if (loss > 0.0f)
                        excess += (loss - reporter->GetReportedLossLimit(candidate)) / loss;
                }
            if (reporters == 0)
                continue;
            const float mean = roundTrips / float(reporters);
            if (mean > bestRoundTrip)
            {
                const float d = (mean - bestRoundTrip) / mean;
                bestRoundTrip = mean;
                if (d >= score)
                {
                    score = d;
                    culprit = candidate;
                }
            }
            const float l = excess / float(reporters);
            if (l > score)
            {
                score = l;
                culprit = candidate;
            }
        }
    }
    NetPlayer* guilty = m_players.Get(culprit);
    if (!guilty)
        return;
    guilty->SetStrikes(guilty->GetStrikes() + 1);
    // Each machine keeps its own strike counts, but only the culprit's own machine ends its
    // session. Elsewhere the count just starts over.
    if (guilty->GetStrikes() >= quality.maxNetworkStrikes)
    {
        guilty->SetStrikes(0);
        if (culprit == m_players.GetLocalSlot())
            Fail(14);
    }
}

namespace
{
// One direction of a link as a host candidate pays for it: the reporter's round trip and jitter toward the slot.
float LinkCost(const NetPlayer& reporter, s32 slot, float roundTripWeight, float jitterWeight)
{
    // With weights 0.5 and 2, a round trip of 80 and a jitter of 5 cost 40 + 10 = 50.
    return reporter.GetReportedRoundTrip(slot) * roundTripWeight + reporter.GetReportedJitter(slot) * jitterWeight;
}
} // namespace

// Scores each player as a host, lower being better, and answers the best slot or -1. The excluded
// slot is neither scored nor counted as a link, and keeps the score it had. A player alone in the
// table scores 0.
s32 NetSession::RankHosts(float roundTripWeight, float jitterWeight, s32 excluded)
{
    const float keep = 1.0f - NetQualitySettings::Get().scoreDifference;
    const u32 capacity = m_players.Capacity();
    s32 best = -1;
    float bestScore = FLT_MAX;
    for (u32 i = 0; i < capacity; ++i)
    {
        NetPlayer* player = m_players.Get(s32(i));
        if (player == nullptr || s32(i) == excluded)
            continue;
        float score = 0.0f;
        for (u32 j = 0; j < capacity; ++j)
        {
            const NetPlayer* other = m_players.Get(s32(j));
            if (other == nullptr || j == i || s32(j) == excluded)
                continue;
            const float cost = LinkCost(*player, s32(j), roundTripWeight, jitterWeight);
            const float back = LinkCost(*other, s32(i), roundTripWeight, jitterWeight);
            // The two ends may report the same link differently; the dearer view counts, so one
            // favourable report cannot hide a bad link.
            score += cost > back ? cost : back;
        }
        player->SetHostScore(score);
        if (score <= keep * bestScore)
        {
            best = s32(i);
            bestScore = score;
        }
    }
    return best;
}

// Answers whether the candidate, the local player when negative, can be placed in a tree grown
// from the best host, and with which link values. The best host itself succeeds with round trip
// and jitter 0. The loss is filled in either way.
bool NetSession::UpdateHostScores(float roundTripWeight, float jitterWeight, s32 candidate, float& roundTrip,
                                  float& jitter, float& loss)
{
    roundTrip = jitter = loss = 0.0f;
    if (candidate < 0)
        candidate = m_players.GetLocalSlot();
    const float keep = 1.0f - NetQualitySettings::Get().scoreDifference;
    const u32 capacity = m_players.Capacity();
    const s32 best = RankHosts(roundTripWeight, jitterWeight, -1);
    float kept = 1.0f;
    // Combines the reported losses as independent chances: 0.1 and 0.2 give 1 - 0.9 * 0.8 = 0.28.
    for (u32 i = 0; i < capacity; ++i)
        if (const NetPlayer* reporter = m_players.Get(s32(i)); reporter != nullptr && s32(i) != candidate)
            kept *= 1.0f - reporter->GetReportedLoss(candidate);
    loss = 1.0f - kept;
    if (best < 0)
        return false;
    if (best == candidate)
        return true;

    // The tree grows by the slot whose worst link into it is cheapest.
    Array<u8> inTree(MemoryTag::Network);
    for (u32 i = 0; i < capacity; ++i)
        inTree.Add(i == u32(best) ? 1 : 0);
    // Each pass adds one slot or returns, so the loop ends. Say slot 0 is best, slot 1 costs 40 to
    // it, and slot 2 costs 60 to slot 0 and 90 to slot 1. Slot 1 joins first; slot 2 then joins at
    // 90, its worst link into the tree, and a candidate 2 gets the values of that link.
    for (;;)
    {
        s32 next = -1;
        float nextCost = FLT_MAX;
        float nextRoundTrip = 0.0f;
        float nextJitter = 0.0f;
        for (u32 s = 0; s < capacity; ++s)
        {
            const NetPlayer* joiner = m_players.Get(s32(s));
            if (joiner == nullptr || inTree[s] != 0)
                continue;
            // Starting below zero lets a link that costs nothing still register with its values.
            float worst = -1.0f;
            float worstRoundTrip = 0.0f;
            float worstJitter = 0.0f;
            for (u32 t = 0; t < capacity; ++t)
            {
                const NetPlayer* member = m_players.Get(s32(t));
                if (member == nullptr || inTree[t] == 0)
                    continue;
                const float cost = LinkCost(*joiner, s32(t), roundTripWeight, jitterWeight);
                const float back = LinkCost(*member, s32(s), roundTripWeight, jitterWeight);
                const float link = cost > back ? cost : back;
                if (link > worst)
                {
                    worst = link;
                    // Round trip and jitter come from the same end, the one with the dearer view,
                    // so they belong together.
                    worstRoundTrip = cost >= back ? joiner->GetReportedRoundTrip(s32(t)) : member->GetReportedRoundTrip(s32(s));
                    worstJitter = cost >= back ? joiner->GetReportedJitter(s32(t)) : member->GetReportedJitter(s32(s));
                }
            }
            if (worst <= keep * nextCost)
            {
                next = s32(s);
                nextCost = worst;
                nextRoundTrip = worstRoundTrip;
                nextJitter = worstJitter;
            }
        }
        // Everyone present has joined without the candidate turning up, so its slot holds no
        // player.
        if (next < 0)
            return false;
        if (next == candidate)
        {
            roundTrip = nextRoundTrip;
            jitter = nextJitter;
            return true;
        }
        inTree[u32(next)] = 1;
    }
}

// Picks the highest round trip in all reports; jitter and loss are those of that entry, not maxima
// of their own. The slot is the one reported on, not the reporter. Equal round trips keep the
// earlier entry, and without reports a default link is returned.
NetSession::Link NetSession::GetWorstLink() const
{
    Link worst;
    bool found = false;
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const NetPlayer* reporter = m_players.Get(s32(i));
        if (reporter == nullptr)
            continue;
        for (u32 j = 0; j < reporter->GetReportSize(); ++j)
        {
            const float roundTrip = reporter->GetReportedRoundTrip(s32(j));
            if (found && roundTrip <= worst.roundTrip)
                continue;
            found = true;
            worst.slot = s32(j);
            worst.roundTrip = roundTrip;
            worst.jitter = reporter->GetReportedJitter(s32(j));
            worst.loss = reporter->GetReportedLoss(s32(j));
        }
    }
    return found ? worst : Link();
}

bool NetSession::IsVoiceEnabled(s32 slot) const
{
    const NetPlayer* player = m_players.Get(slot);
    return player != nullptr && player->IsVoiceEnabled();
}

void NetSession::SetVoiceEnabled(s32 slot, bool enabled)
{
    if (NetPlayer* player = m_players.Get(slot))
        player->SetVoiceEnabled(enabled);
}

void NetSession::SendVoice(s32 slot, const u8* bytes, u32 size)
{
    NetPlayer* player = m_players.Get(slot);
    NetSocket* socket = NetSocket::Get();
    if (player == nullptr || !player->IsVoiceEnabled() || socket == nullptr)
        return;
    // The voice message, when one is needed, is sent before the bytes are appended.
    if (!socket->SentBroadcast())
    {
        NetMsgVoice voice;
        (void)SendToPlayer(voice, slot);
    }
    socket->AppendVoice(player->GetConnection(), bytes, size);
}

u32 NetSession::TakeVoice(s32 slot)
{
    NetPlayer* player = m_players.Get(slot);
    NetSocket* socket = NetSocket::Get();
    if (player == nullptr || socket == nullptr)
        return 0;
    // At most 256 bytes go into the player's buffer. The length is stored even when it is 0, so an
    // earlier one does not linger.
    const u32 taken = socket->TakeVoice(player->GetConnection(), player->GetVoiceBuffer(), 256);
    player->SetVoiceLength(taken);
    return taken;
}
