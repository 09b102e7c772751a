#pragma once

// The type records of the kinds of playing effect event (the classes derived from
// EventInstance); again changes nothing.
void RegisterEventInstanceTypes();
