#pragma once

// The platform layer: small stand-ins, over POSIX and SDL, for the operating-system and
// vendor interfaces the engine was written against. Engine code calls these exactly where
// it would call the platform.
namespace Platform
{
// Size of a virtual-memory page as the engine counts it (commit steps, page blocks).
constexpr unsigned kPageSize = 4096;
} // namespace Platform
