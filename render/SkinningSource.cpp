/*
 * Holds the one installed source pointer, null until Set, and never deletes it.
 */
#include "render/SkinningSource.h"

namespace
{
ISkinningSource* s_skinningSource = nullptr;
} // namespace

void SkinningSource::Set(ISkinningSource* source)
{
    s_skinningSource = source;
}

ISkinningSource* SkinningSource::Get()
{
    return s_skinningSource;
}
