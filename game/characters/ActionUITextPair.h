#pragma once

#include "core/String.h"
#include "reflection/AttributeValue.h"

// One menu action of a party member: the action's name and its menu label. Text: the two texts in
// one vector bracket pair, <"attack", "Attack">. A battle item carries the pair its holder fights
// with while it is equipped.
struct ActionUITextPair
{
    String action;
    String label;
    bool operator==(const ActionUITextPair& other) const;
};

template <>
struct AttributeValue<ActionUITextPair>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const ActionUITextPair& value);
    static void Read(InputDataStream& stream, ActionUITextPair& value);
    static bool Equal(const ActionUITextPair& a, const ActionUITextPair& b) { return a == b; }
    // Both texts' compiled forms, one after the other.
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream);
    static void Apply(CompiledCursor& cursor, ActionUITextPair& target, const uptr* words, const u8* bytes);
};
