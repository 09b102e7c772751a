/*
 * Takes the current scene graph's device and hands it straight back, sleeping 16 ms between
 * rounds, until the destructor sets the stop flag and joins the thread.
 */
#include "render/AutoSwap.h"

#include "render/SceneGraph.h"

AutoSwap::AutoSwap() : Thread(nullptr, "AutoSwap")
{
}

AutoSwap::~AutoSwap()
{
    m_stop = true;
    if (!m_started)
        Resume(); // a parked thread must run to see the stop
    (void)Join(-1);
}

void AutoSwap::Resume()
{
    m_started = true;
    Start(true);
}

u32 AutoSwap::Run()
{
    while (!m_stop.load())
    {
        if (SceneGraph* graph = SceneGraph::Get())
        {
            graph->AcquireDevice();
            graph->ReleaseDevice();
        }
        ++m_rounds;
        Thread::Sleep(16);
    }
    return 0;
}
