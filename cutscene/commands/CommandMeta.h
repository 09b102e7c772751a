#pragma once

#include "reflection/RTTIType.h"

// The hidden "ActorName" meta attribute of group commands: no help text, the editor hint
// "ControllingActor", never written; it reads as the empty name.
void DeclareControllingActorMeta(AttributeArray& list);
