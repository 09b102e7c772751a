#pragma once

#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/resources/PackFixture.h"
#include "tests/resources/TempFolder.h"
#include "tools/PackFolder.h"

#include <string>
#include <utility>
#include <vector>

// Writes the text resources and the binary ones (stored as they are) into one pack typed by their
// extensions and starts the resource system on it. The test shuts it down with Rs_Shutdown and
// clears the data root.
inline void MountTables(const TempFolder& root, const std::vector<std::pair<std::string, std::string>>& texts,
                        const std::vector<std::pair<std::string, std::string>>& binaries = {})
{
    PackWriter writer;
    for (const auto& [name, text] : texts)
    {
        PackWriter::Entry entry = MakeEntry(name, PackTypeOfFile(name), std::string(text.c_str(), text.size() + 1));
        entry.header[1] = u32(entry.data.size());
        writer.Add(entry);
    }
    for (const auto& [name, bytes] : binaries)
        writer.Add(MakeEntry(name, PackTypeOfFile(name), bytes));
    PutPack(root, "Win/Packs/Base.~p", writer);
    File::SetRoot(File::kDataRoot, root.Path().c_str());
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_GetSettings().usePackfiles = true;
    Rs_Init();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
}
