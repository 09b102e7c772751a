// The lock-step hot path. The packed heartbeat encoded for the wire, beside protobuf's
// CodedOutputStream writing the same fields (no generated code); and a tick of four players (each heartbeat packed
// and inserted, the ready test and the row taken) through the input queue, beside a plain ring of rows of the
// packed frames.
#include "bench/PairedRun.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/InputQueue.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
// Times two lock-step jobs, handing the engine's side and a plain counterpart to RunPaired as a
// pair. FrameOf builds repeatable inputs, so both sides of a pair work on the same data. The
// encode job packs its heartbeats before the timed work, while the tick job packs inside it and
// passes each one through a queue. Both jobs add results to s_sink, which keeps the work
// observable.
constexpr u32 kTicks = 100000;
constexpr u32 kColumns = 4;
u64 s_sink = 0;

// For i = 5 the sixth packed button is down, the sticks are -0.95 and 35 / 100 - 1 = -0.65, and
// flag 1 is set. Sticks stay within -1 to 0.99; value wraps past 255.
InputFrame FrameOf(u32 i)
{
    InputFrame frame;
    frame.Clear();
    frame.buttons[InputFrame::kFirstPackedButton + (i % 38)] = 1;
    frame.sticks[0] = float(i % 200) / 100.0f - 1.0f;
    frame.sticks[1] = float((i * 7) % 200) / 100.0f - 1.0f;
    frame.value = u8(i);
    frame.flags[i & 3] = 1;
    return frame;
}

void BM_HeartbeatEncode(benchmark::State& state)
{
    constexpr u32 kCount = 2000;
    // Packed beforehand: both sides encode the same heartbeats.
    std::vector<InputMessage_Heartbeat> heartbeats(kCount);
    for (u32 i = 0; i < kCount; ++i)
        heartbeats[i].Pack(FrameOf(i));
    Array<u8> ours(MemoryTag::Network);
    ours.Reserve(64);
    std::vector<u8> peer(64);
    RunPaired(
        state,
        PairedSide([&] {
            for (const InputMessage_Heartbeat& heartbeat : heartbeats)
            {
                ours.Resize(0);
                heartbeat.WriteTo(ours);
                s_sink += ours[9];
            }
        }),
        PairedSide([&] {
            using namespace google::protobuf::io;
            for (const InputMessage_Heartbeat& heartbeat : heartbeats)
            {
                // One heartbeat takes 1 + 8 + 4 + 4 = 17 bytes, so the 64 in peer suffice.
                ArrayOutputStream array(peer.data(), int(peer.size()));
                CodedOutputStream coded(&array);
                const u8 tag = kInputHeartbeat;
                coded.WriteRaw(&tag, 1);
                coded.WriteLittleEndian64(heartbeat.buttonMask);
                coded.WriteRaw(heartbeat.axes, 4);
                const u8 tail[4] = {heartbeat.value, heartbeat.flags, 0, 0};
                coded.WriteRaw(tail, 4);
                // Pushes pending bytes out to peer before the next line reads one, as the stream's
                // destructor has not run yet.
                coded.Trim();
                s_sink += peer[9];
            }
        }),
        kCount);
    benchmark::DoNotOptimize(s_sink);
}

// A ring of rows of packed frames with a count of filled slots: what the queue does without commands, pauses or
// history.
struct PlainRows
{
    struct Row
    {
        std::array<InputMessage_Heartbeat, kColumns> slots;
        u32 filled = 0;
    };
    std::deque<Row> rows;
    std::array<u32, kColumns> next{};
    u64 consumed = 0;

    void Insert(u32 column, const InputMessage_Heartbeat& heartbeat)
    {
        // The column's inserts so far minus the rows popped give the place in the deque: after 3
        // inserts and 1 pop, index 2. Popping only full rows keeps next from falling behind
        // consumed, where the unsigned subtraction would wrap.
        const u64 index = next[column]++ - consumed;
        while (rows.size() <= index)
            rows.emplace_back();
        rows[index].slots[column] = heartbeat;
        ++rows[index].filled;
    }
    // A count is enough, since a column moves on one row per insert and cannot fill the same row
    // twice.
    bool Ready() const { return !rows.empty() && rows.front().filled == kColumns; }
    // Needs an existing row, so call it only after Ready returns true.
    void Pop()
    {
        s_sink += rows.front().slots[0].buttonMask;
        rows.pop_front();
        ++consumed;
    }
};

void BM_QueueTick(benchmark::State& state)
{
    std::vector<InputFrame> frames;
    for (u32 i = 0; i < 64; ++i)
        frames.push_back(FrameOf(i));
    RunPaired(
        state,
        PairedSide([&] {
            InputQueue queue(kColumns, 0);
            for (u32 c = 0; c < kColumns; ++c)
                queue.StartColumn(c, 2);
            InputQueue::Row row(MemoryTag::Network);
            for (u32 t = 0; t < kTicks; ++t)
            {
                for (u32 c = 0; c < kColumns; ++c)
                {
                    auto* heartbeat = new InputMessage_Heartbeat;
                    heartbeat->Pack(frames[(t + c) & 63]);
                    queue.Insert(c, heartbeat);
                }
                if (queue.IsFrontRowReady())
                    queue.PopRow(row);
                s_sink += row.Count();
            }
        }),
        PairedSide([&] {
            PlainRows plain;
            InputMessage_Heartbeat empty;
            // Two empty rows, the same number as given to StartColumn. Each tick then grows the
            // ring from 2 rows to 3 and pops it back to 2.
            for (u32 c = 0; c < kColumns; ++c)
                for (u32 i = 0; i < 2; ++i)
                    plain.Insert(c, empty);
            for (u32 t = 0; t < kTicks; ++t)
            {
                for (u32 c = 0; c < kColumns; ++c)
                {
                    InputMessage_Heartbeat heartbeat;
                    heartbeat.Pack(frames[(t + c) & 63]);
                    plain.Insert(c, heartbeat);
                }
                if (plain.Ready())
                    plain.Pop();
            }
        }),
        kTicks);
    benchmark::DoNotOptimize(s_sink);
}
} // namespace

BENCHMARK(BM_HeartbeatEncode);
BENCHMARK(BM_QueueTick);
BENCHMARK_MAIN();
