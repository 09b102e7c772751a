// The cutscene's resource list is reflected text; its reader lives apart from the handle code,
// since the reflection layer declares a handle class of the same name.
#include "resources/Clumps.h"

#include "core/String.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <cstring>

void Clumps::ReadTypedNames(const char* text, Array<String>& names, Array<const RsTypeDescriptor*>& types)
{
    Array<String> strings;
    {
        TextInputDataStream stream(text, int(std::strlen(text)));
        DataStream::ReadStringArray(stream, strings);
    }
    for (const String& entry : strings)
    {
        const char* item = entry.CStr();
        const char* colon = std::strrchr(item, ':');
        if (item[0] == '*' || !colon)
            continue;
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(colon + 1);
        if (!type)
            continue;
        String name;
        name.Assign(item, s32(colon - item));
        names.Add(static_cast<String&&>(name));
        types.Add(type);
    }
}
