/*
 * Times ObjectData::Load on the bytes of 10,000 placements beside a plain memcpy of those bytes,
 * the least any reader of them could do. The bytes are made once, by filling an ObjectData and
 * writing it out, and every pass parses that same buffer. Each parsed object is deleted in the
 * step after the body.
 */
#include "bench/PairedRun.h"
#include "world/ObjectData.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// 10,000 placements as a tile holds them: mostly meshes over the visual types, some prototypes,
// effects, lights and sounds. Resource names read as none (no resolver), as the stream's bytes
// are what the parse is about.
Array<u8> TenThousandPlacements()
{
    ObjectData object;
    for (u32 i = 0; i < 10000; ++i)
    {
        PlacementHeader header;
        header.position[0] = float(i);
        header.placementId = i;
        // Of every ten placements one each is a prototype, an effect, a sound and a light, and the
        // other six are meshes: 1,000 of each of the first four and 6,000 meshes.
        switch (i % 10)
        {
        case 0:
        {
            // Prototypes are held by pointer, so each needs its own heap object; the other kinds
            // are added by value.
            auto* p = new PrototypePlacement;
            p->header = header;
            p->entityName = Name::Intern("Crate");
            p->prototype = String("Crate");
            object.prototypes.Add(p);
            break;
        }
        case 1:
        {
            EffectPlacement e;
            e.header = header;
            object.effects.Add(e);
            break;
        }
        case 2:
        {
            SoundPlacement s;
            s.header = header;
            s.cue = Name::Intern("Wind");
            object.sounds.Add(s);
            break;
        }
        case 3:
        {
            LightPlacement l;
            l.header = header;
            object.lights.Add(l);
            break;
        }
        default:
        {
            MeshPlacement m;
            m.header = header;
            object.meshes[i % ObjectData::kVisualTypeCount].Add(m);
            break;
        }
        }
    }
    Array<u8> bytes;
    object.Write(bytes, false);
    return bytes;
}

void BM_ObjectDataParseBesideRawRead(benchmark::State& state)
{
    static const Array<u8> bytes = TenThousandPlacements();
    std::vector<u8> copy(bytes.Count());
    ObjectData* parsed = nullptr;
    RunPaired(
        state,
        PairedSide([&] { parsed = ObjectData::Load(bytes.Data(), bytes.Count(), "bench"); },
                   [] {},
                   [&] {
                       // Load gives null on failure, and stopping here keeps a failed parse from
                       // passing as a fast one.
                       if (!parsed)
                           std::abort();
                       delete parsed;
                       parsed = nullptr;
                   }),
        PairedSide([&] {
            std::memcpy(copy.data(), bytes.Data(), bytes.Count());
            // Makes the compiler treat the copied bytes as read, so the memcpy is not dropped.
            benchmark::ClobberMemory();
        }),
        double(bytes.Count()));
    state.SetBytesProcessed(s64(state.iterations()) * bytes.Count());
}
} // namespace

BENCHMARK(BM_ObjectDataParseBesideRawRead);
BENCHMARK_MAIN();
