// A small message serialized, read back through the registry and dispatched, beside the same fields written
// and read with protobuf's coded streams (no generated code) and dispatched through a switch.
#include "core/Stream.h"
#include "net/session/NetControlMessages.h"
#include "net/transport/NetMessage.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// Times a message's full trip, from fields to bytes and back to a handler, on two paths that run
// in alternating batches. Each path ends by adding the decoded fields to s_checksum, which first
// shows that the two agree and then keeps the work observable. The message type has to be
// registered before the first trip, because reading back creates the object from its type.
u64 s_checksum = 0;

// Ours: the party response (type, relay, a 64-bit party, a 64-bit identity, a slot).
class BenchMessage final : public NetMessage
{
public:
    static constexpr u8 kType = 250;
    BenchMessage() : NetMessage(kType, 2, 0) {}
    void Write(Stream& stream) override
    {
        stream.Transfer(&m_party, 8);
        stream.Transfer(&m_guid, 8);
        stream.Transfer(&m_slot, 4);
    }
    // One field list serves both directions, so the order and sizes cannot drift apart.
    void Read(Stream& stream) override { Write(stream); }
    void Handle() override { s_checksum += m_party + m_guid + u64(m_slot); }
    u64 m_party = 0;
    u64 m_guid = 0;
    s32 m_slot = 0;
};

struct PeerMessage
{
    u64 party = 0;
    u64 guid = 0;
    s32 slot = 0;
};

// Deserialize returns a new object that belongs to this function, hence the delete after Handle.
void RoundTripOurs(Array<u8>& buffer, u64 i)
{
    BenchMessage out;
    out.m_party = i;
    out.m_guid = i * 3;
    out.m_slot = s32(i & 7);
    buffer.Resize(0);
    out.Serialize(buffer);
    NetMessage* in = NetMessage::Deserialize(buffer.Data(), buffer.Count(), 0, nullptr);
    in->Handle();
    delete in;
}

void RoundTripPeer(std::vector<u8>& buffer, u64 i)
{
    using namespace google::protobuf::io;
    PeerMessage out{i, i * 3, s32(i & 7)};
    {
        // The inner scope destroys the coded stream before the read below, which flushes its bytes
        // into buffer.
        ArrayOutputStream array(buffer.data(), int(buffer.size()));
        CodedOutputStream coded(&array);
        const u8 header[2] = {BenchMessage::kType, 0xFF};
        coded.WriteRaw(header, 2);
        coded.WriteLittleEndian64(out.party);
        coded.WriteLittleEndian64(out.guid);
        coded.WriteLittleEndian32(u32(out.slot));
    }
    // 22 is the exact message size: 2 header bytes, 8 + 8 for the two identifiers and 4 for the
    // slot.
    CodedInputStream coded(buffer.data(), 22);
    u8 header[2];
    coded.ReadRaw(header, 2);
    PeerMessage in;
    u32 slot = 0;
    coded.ReadLittleEndian64(&in.party);
    coded.ReadLittleEndian64(&in.guid);
    coded.ReadLittleEndian32(&slot);
    in.slot = s32(slot);
    switch (header[0])
    {
    case BenchMessage::kType:
        s_checksum += in.party + in.guid + u64(in.slot);
        break;
    default:
        break;
    }
}

template <class F>
double Seconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours and the peer in turn within one loop: the median ratio of the pairs is ours over the peer's.
void BM_MessageRoundTrip(benchmark::State& state)
{
    NetMessageRegistry::Register(&NetCreateMessage<BenchMessage>, BenchMessage::kType);
    Array<u8> ours;
    ours.Reserve(64);
    std::vector<u8> peer(64);
    s_checksum = 0;
    // One untimed trip per path with the same input. For i = 5 the fields are 5, 15 and 5, so each
    // path must add 25; the reset in between keeps the sums apart.
    RoundTripOurs(ours, 5);
    const u64 oursSum = s_checksum;
    s_checksum = 0;
    RoundTripPeer(peer, 5);
    if (oursSum != s_checksum)
        state.SkipWithError("the two paths disagree");
    constexpr int kBatch = 1000;
    std::vector<double> ratios;
    for (auto _ : state)
    {
        const double oursTime = Seconds([&] {
            for (u64 i = 0; i < kBatch; ++i)
                RoundTripOurs(ours, i);
        });
        const double peerTime = Seconds([&] {
            for (u64 i = 0; i < kBatch; ++i)
                RoundTripPeer(peer, i);
        });
        // Each ratio comes from two neighbouring batches over the same 1000 inputs, so slow drift
        // in machine speed largely cancels out. Below 1 means ours took less time.
        ratios.push_back(oursTime / peerTime);
    }
    benchmark::DoNotOptimize(s_checksum);
    // Only the middle element needs its sorted place, so a full sort is avoided. With 5 ratios
    // that is index 2; with 4 it is also index 2, the upper of the middle two.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.SetItemsProcessed(state.iterations() * kBatch);
}
} // namespace

BENCHMARK(BM_MessageRoundTrip);
BENCHMARK_MAIN();
