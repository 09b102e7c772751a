/*
 * Keeps the one layer table, built on the first Get, which the default device check reads.
 */
#include "app/AppLayers.h"

#include <cassert>

AppLayers& AppLayers::Get()
{
    static AppLayers s_layers;
    return s_layers;
}

void AppLayers::AddTypeRegistration(void (*function)())
{
    // Looked up before the capacity test, so adding a known function again is harmless even when
    // full.
    for (u32 i = 0; i < typeRegistrationCount; ++i)
        if (typeRegistrations[i] == function)
            return;
    assert(typeRegistrationCount < kMaxTypeRegistrations);
    if (typeRegistrationCount < kMaxTypeRegistrations)
        typeRegistrations[typeRegistrationCount++] = function;
}

bool AppRenderLayer::CheckDevice()
{
    AppGraphicsLayer* graphics = AppLayers::Get().graphics;
    return !graphics || graphics->TestAndReset();
}
