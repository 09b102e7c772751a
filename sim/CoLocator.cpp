/*
 * Registers a creatable CoTransform subtype that declares no attributes of its own.
 */
#include "sim/CoLocator.h"

QUILL_RTTI_DEFINE(CoLocator, CoTransform, MemoryTag::Object, RTTICreate<CoLocator>, nullptr, nullptr)
