/*
 * Turns a main-world tick into text lines of the background log. BeginTick decides once whether
 * the tick is traced; while the flag is set the draw observer writes the gameplay draws, and
 * EndTick clears it, activates the log and writes the entities. Register has to have installed the
 * observer for draws to appear. The lines must come out the same and in the same order on each
 * peer, because the text is hashed.
 */
#include "sim/SyncTrace.h"

#include "core/EntityHandleTable.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "core/String.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SyncManager.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace
{
SyncTrace::InputWriter s_inputWriter = nullptr;
// Between BeginTick and EndTick of a traced main-world tick: draws are written. Set by the main
// thread; every generator's draw reads it, the render thread's included.
std::atomic<bool> s_tracingTick{false};

// Rounds to the nearest 1/1024, halves away from zero: 1.5 gives 1536 and 0.0004 gives 0. Integers
// keep float formatting out of the hashed text.
s32 Quantise(float value)
{
    return s32(std::lround(double(value) * 1024.0));
}

void AppendLine(SyncBackgroundLog& log, const String& line)
{
    log.AppendLine(line.CStr(), line.Length());
}

void TraceDraw(const RandomGenerator& generator, u32 value)
{
    // The observer can be called for other generators as well; those return on the address test,
    // before the flag is read.
    if (&generator != &GetGeneralRandomGenerator() || !s_tracingTick.load(std::memory_order_relaxed))
        return;
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    if (log == nullptr)
        return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "draw %08x", value);
    log->AppendLine(line, u32(length));
}

void TraceEntity(SyncBackgroundLog& log, const Entity& entity, String& line)
{
    line.Assign("");
    char text[160];
    int length = std::snprintf(text, sizeof text, "entity %d", entity.GetHandle());
    line.Append(text, length);
    if (const CoTransform* transform = CoTransform::Find(&entity))
    {
        const Transform& local = transform->GetLocalTransform();
        const vec3& p = local.position;
        const quat& q = local.rotation;
        length = std::snprintf(text, sizeof text, " pos %d %d %d rot %d %d %d %d", Quantise(p.x), Quantise(p.y),
                               Quantise(p.z), Quantise(q.x), Quantise(q.y), Quantise(q.z), Quantise(q.w));
        line.Append(text, length);
    }
    if (s_inputWriter != nullptr)
        s_inputWriter(entity, line);
    AppendLine(log, line);
}
} // namespace

void SyncTrace::SetInputWriter(InputWriter writer)
{
    s_inputWriter = writer;
}

void SyncTrace::Register()
{
    RandomGenerator::SetDrawObserver(&TraceDraw);
}

SyncManager* SyncTrace::GetTracingManager()
{
    ISimSession* session = SimHooks::GetSession();
    SyncManager* sync = session != nullptr ? session->GetSyncManager() : nullptr;
    return sync != nullptr && sync->IsBackgroundChecksumEnabled() ? sync : nullptr;
}

void SyncTrace::BeginTick()
{
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    // A ring of length 0 has no current record, so such a tick is not traced at all.
    s_tracingTick.store(GetTracingManager() != nullptr && log != nullptr && log->GetCurrent() != nullptr,
                        std::memory_order_relaxed);
}

void SyncTrace::EndTick()
{
    if (!s_tracingTick.load(std::memory_order_relaxed))
        return;
    // Turned off before the entities are walked, so a draw made from here on adds no line.
    s_tracingTick.store(false, std::memory_order_relaxed);
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    if (log == nullptr)
        return;
    log->SetActive(true);
    const EntityHandleTable* table = EntityHandleTable::Get();
    if (table == nullptr)
        return;
    String line(MemoryTag::SyncTrace);
    const s32 last = table->HighWater();
    // HighWater is inclusive and capacity bounds the index as well; empty slots and entities
    // outside the main world are skipped.
    for (s32 index = 0; index <= last && u32(index) < table->Capacity(); ++index)
    {
        const Entity* entity = table->GetEntity(index);
        if (entity != nullptr && entity->GetWorld() != nullptr && entity->GetWorld()->IsMainWorld())
            TraceEntity(*log, *entity, line);
    }
}
