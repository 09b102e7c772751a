#include "reflection/CoreAttributeValues.h"

#include "core/StringUtils.h"

#include <cstdio>
#include <cstdlib>

void AttributeValue<TimeOfDay>::Write(OutputDataStream& stream, const TimeOfDay& value)
{
    char text[128];
    std::snprintf(text, sizeof text, "%u:%u:%f", value.hours, value.minutes, double(value.seconds));
    stream.WriteText(text);
}

void AttributeValue<TimeOfDay>::Read(InputDataStream& stream, TimeOfDay& value)
{
    String text(MemoryTag::String);
    stream.ReadString(text);
    Array<String> pieces(MemoryTag::String);
    String::SplitAt(pieces, text.CStr(), ':');
    // Base 10: the program writes "8:0:0", but hand-written times like "08:00:00" must not read
    // as octal (where 08 would stop at the 8 and give 0 hours).
    const u32 hours = pieces.Count() > 0 ? u32(std::strtoul(pieces[0].CStr(), nullptr, 10)) : 0;
    const u32 minutes = pieces.Count() > 1 ? u32(std::strtoul(pieces[1].CStr(), nullptr, 10)) : 0;
    const float seconds = pieces.Count() > 2 ? ParseFloat(pieces[2].CStr()) : 0.0f;
    GameTime::ToClock(minutes, hours, value, seconds);
}

void AttributeValue<LineCode>::Read(InputDataStream& stream, LineCode& value)
{
    String text(MemoryTag::String);
    stream.ReadString(text);
    value = LineCode::FromName(text.CStr());
}
