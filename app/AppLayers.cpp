#include "app/AppLayers.h"

#include <cassert>

AppLayers& AppLayers::Get()
{
    static AppLayers s_layers;
    return s_layers;
}

void AppLayers::AddTypeRegistration(void (*function)())
{
    assert(typeRegistrationCount < kMaxTypeRegistrations);
    if (typeRegistrationCount < kMaxTypeRegistrations)
        typeRegistrations[typeRegistrationCount++] = function;
}

bool AppRenderLayer::CheckDevice()
{
    AppGraphicsLayer* graphics = AppLayers::Get().graphics;
    return !graphics || graphics->TestAndReset();
}
