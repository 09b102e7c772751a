#include "app/FrontEnd.h"

#include "app/AppGameLayer.h"
#include "core/Memory.h"
#include "core/Thread.h"

#include <new>

namespace
{
FrontEnd* s_frontEnd = nullptr;
} // namespace

FrontEnd* FrontEnd::Get()
{
    return s_frontEnd;
}

void FrontEnd::Create()
{
    if (s_frontEnd != nullptr)
        return;
    s_frontEnd = new (Memory::Alloc(sizeof(FrontEnd), MemoryTag::Flash)) FrontEnd();
}

void FrontEnd::Destroy()
{
    if (s_frontEnd == nullptr)
        return;
    s_frontEnd->~FrontEnd();
    Memory::Free(s_frontEnd);
    s_frontEnd = nullptr;
}

void FrontEnd::ReleaseMovies()
{
    showOptions = 0;
    showCredits = 0;
}

void FrontEnd::ShowMessageBox(AppGameLayer& game)
{
    m_messageBoxShown = true;
    const u32 version = game.GetDialogChangeCount();
    if (shownQueueVersion == s32(version))
        return;
    game.GetNewestDialog(m_shownTitle, m_shownBody, m_shownType);
    shownQueueVersion = s32(version);
}

void FrontEnd::Update(AppGameLayer* game)
{
    if (game == nullptr)
        return;
    if (game->GetDialogCount() == 0)
    {
        m_messageBoxShown = false;
        shownQueueVersion = -1;
    }
    else
        ShowMessageBox(*game);

    if (!game->IsSimulationIdle())
    {
        ReleaseMovies();
        return;
    }
    Thread::Sleep(5);
    if (pendingProfile >= 0)
    {
        game->SelectProfile(pendingProfile);
        pendingProfile = -1;
    }
    if (releaseRequested)
    {
        ReleaseMovies();
        releaseRequested = 0;
    }
}
