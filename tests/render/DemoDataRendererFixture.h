/*
 * Brackets each test with the resource system, started before the base fixture and stopped after
 * it, and gives tests static helpers that query or wait for one texture row by its handle.
 */
#pragma once

#include "render/RenderResourceCache.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "tests/render/RendererFixture.h"
#include "tests/render/device_d3d9/ManagerTest.h"

// The renderer over the demo data, whose texture rows the resource system loads on request, with
// the residency cache started empty.
class DemoDataRendererFixture : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartResourceSystem(QUILL_DATA_DIR);
        RendererFixture::SetUp();
        RenderResourceCache::Reset();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the cache is emptied and unused textures purged while the base
        // fixture is still up.
        RenderResourceCache::Reset();
        m_manager->PurgeUnusedTextures();
        RendererFixture::TearDown();
        StopResourceSystem();
    }

    static const RsTypeDescriptor* TextureType() { return &Rs_BuiltinType(RsBuiltinType::Texture); }
    static bool Queued(u32 handle)
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        // Held until the flag has been read, as the return value is computed before the lock's
        // destructor runs.
        ScopedLock hold(rows->GetLock());
        return rows->GetRow(RsHandleWord::ToRow(handle))->Has(Rs_Row::kQueued);
    }
    static void WaitForLoad(u32 handle)
    {
        Rs_InstanceMgr::Get()->WaitForLoad(TextureType(), RsHandleWord::ToRow(handle));
    }
};
