/*
 * Registers an empty marker component with the reflection system, derived from Component.
 */
#include "cutscene/CoDummyCutsceneControlEntity.h"

QUILL_RTTI_DEFINE(CoDummyCutsceneControlEntity, Component, MemoryTag::Entity, RTTICreate<CoDummyCutsceneControlEntity>,
                  nullptr, nullptr)
