#pragma once

#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"

// Mounts the data folder the build generates from data/packs, as the game mounts it, for the
// lifetime of the scope; the resource system and the data root are gone again afterwards.
class DemoDataScope
{
public:
    // With discardAssetNames off, entries keep their own names (chunks are named after them).
    explicit DemoDataScope(bool discardAssetNames = true)
    {
        File::SetRoot(File::kDataRoot, QUILL_DATA_DIR);
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_GetSettings().discardAssetNames = discardAssetNames;
        Rs_Init();
    }
    ~DemoDataScope()
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }
    DemoDataScope(const DemoDataScope&) = delete;
    DemoDataScope& operator=(const DemoDataScope&) = delete;
};
