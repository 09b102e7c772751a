#pragma once

#include "core/String.h"

// Where the program's data lives: the "LWCONFIG" file found upward from the working folder or
// the program's folder, whose lines "read_path_pc" and "write_path_pc" name the data roots.
// Paths use '/' (a '\' in a path is a separator too).
namespace ConfigRoot
{
constexpr u32 kMaxPath = 260;

// Searches upward from each base in turn: the working folder, the program's path, and the
// program's path with everything from "/Common/" on replaced (by projectVariable when set, else
// by "/Tessera/"). Writes the path of the "LWCONFIG" found into out (kMaxPath bytes), or the
// working folder's "/LWCONFIG" when none is; answers whether one was found. programPath and
// projectVariable may be null.
bool FindFile(const char* workingFolder, const char* programPath, const char* projectVariable, char* out);

// Reads the two paths of an "LWCONFIG" file; a later line overrides an earlier one; a missing
// file or line leaves the text empty.
void ReadPaths(const char* file, String& readPath, String& writePath);

// The folder part of a file path (without the last separator).
String FolderOf(const char* path);

// A root from a configured path: empty gives the configuration root; a relative path is joined
// to it with '/'.
String MakeRoot(const char* configured, const char* configRoot);
} // namespace ConfigRoot
