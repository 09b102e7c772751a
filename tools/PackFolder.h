#pragma once

#include "core/Types.h"

#include <string>

class PackWriter;

// The resource type name of a file name: the program's type whose extension list names the
// file's extension (ignoring case), else the type of that name, else "Blob".
std::string PackTypeOfFile(const std::string& fileName);

// Adds every file under folder to the writer as an entry named by its path relative to the
// folder ('/' separators, sorted). Files of text types get a terminating zero and their text
// length (zero included) in entry header word 1. False, with the reason, when the folder
// cannot be read.
bool AddFolderToPack(PackWriter& writer, const std::string& folder, u8 compression, std::string& error);
