#pragma once

#include "core/Array.h"
#include "core/Types.h"

class Stream;
class String;
class WString;

// The byte forms that network messages and setup data use (byte arrays use core's SerializeBytes, whose form they share). Unlike core's text forms, the 32-bit count of a
// text includes its terminating zero (0 for an empty text), the form the peers speak. Every count read from a
// peer is checked against the bytes the stream still holds: a count larger than that empties the field, sets
// the stream's error flag and allocates nothing. Each reader answers false in that case.

// A byte text: the count of bytes with the terminator, then those bytes.
bool NetSerializeString(String& text, Stream& stream);
// A wide text: the count of UTF-16 units with the terminator, then the units (2 bytes each, host order).
bool NetSerializeWString(WString& text, Stream& stream);
// An array of 32-bit values (integers or floats): the element count, then the elements.
bool NetSerializeU32Array(Array<u32>& values, Stream& stream);
bool NetSerializeF32Array(Array<float>& values, Stream& stream);
