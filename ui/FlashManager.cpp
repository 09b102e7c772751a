#include "ui/FlashManager.h"

#include "app/AppLayers.h"
#include "core/Memory.h"

#include <new>

FlashManager* FlashManager::s_instance = nullptr;

FlashManager* FlashManager::Create(lua_State* state)
{
    if (!s_instance)
        s_instance = new (Memory::Alloc(sizeof(FlashManager), MemoryTag::Misc)) FlashManager(state);
    return s_instance;
}

void FlashManager::Shutdown()
{
    if (!s_instance)
        return;
    s_instance->~FlashManager();
    Memory::Free(s_instance);
    s_instance = nullptr;
}

void FlashManager::AdvanceMovies(float, bool)
{
    ++m_advances;
}

namespace
{
class FlashLayer final : public AppFlashLayer
{
public:
    void Create(lua_State* state) override { FlashManager::Create(state); }
    void AdvanceMovies(float dt, bool ticked) override
    {
        if (FlashManager* manager = FlashManager::Get())
            manager->AdvanceMovies(dt, ticked);
    }
    void Shutdown() override { FlashManager::Shutdown(); }
};
} // namespace

void RegisterFlashLayer()
{
    static FlashLayer s_layer;
    AppLayers::Get().flash = &s_layer;
}
