#include "reflection/AttributeTypeName.h"

#include "core/CalendarTime.h"
#include "core/Enum.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "core/WString.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIType.h"

#include <cstdio>

namespace
{
struct KnownValueType
{
    const std::type_info* type;
    const char* name;
};

// Names of the plain value types attributes hold.
const KnownValueType kKnownValueTypes[] = {
    {&typeid(bool), "bool"},       {&typeid(char), "char"},          {&typeid(s8), "s8"},
    {&typeid(u8), "u8"},           {&typeid(s16), "s16"},            {&typeid(u16), "u16"},
    {&typeid(s32), "s32"},         {&typeid(u32), "u32"},            {&typeid(s64), "s64"},
    {&typeid(u64), "u64"},         {&typeid(float), "float"},        {&typeid(double), "double"},
    {&typeid(String), "String"},   {&typeid(WString), "WString"},    {&typeid(Name), "Name"},
    {&typeid(vec2), "vec2"},       {&typeid(vec3), "vec3"},          {&typeid(vec4), "vec4"},
    {&typeid(quat), "quat"},       {&typeid(Color), "Color"},        {&typeid(CalendarTime), "CalendarTime"},
};
} // namespace

const char* AttributeTypeName::FindOwn(const std::type_info& type)
{
    for (const KnownValueType& known : kKnownValueTypes)
        if (*known.type == type)
            return known.name;
    if (const RTTIType* reflected = RTTIType::FindByTypeInfo(&type))
        return reflected->GetNameText();
    return AttributeListRegistry::FindClassName(&type);
}

void AttributeTypeName::AppendEnum(const std::type_info& type, String& out)
{
    out.Append("enum");
    if (const char* zero = Enum::GetName(type, 0))
    {
        out.Append(" ");
        out.Append(zero);
    }
}

void AttributeTypeName::AppendOther(const std::type_info& type, u32 size, String& out)
{
    if (const char* own = FindOwn(type))
    {
        out.Append(own);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "?%u", size);
    out.Append(text);
}

void AttributeTypeName::AppendHandle(const char* name, const std::type_info& handleType, String& out,
                                     HandleNamer namer)
{
    const char* resource = namer != nullptr ? namer(handleType) : nullptr;
    out.Append(name);
    out.Append("<");
    out.Append(resource != nullptr ? resource : "?");
    out.Append(">");
}
