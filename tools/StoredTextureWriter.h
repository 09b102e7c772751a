#pragma once

#include "core/Types.h"
#include "tools/DdsWriter.h"

#include <string>
#include <vector>

// Texture resources as a pack stores them: the header part (the entry's tail: reserved word,
// geometry, texture format, flags, width, height, levels, "Txtr") and the body (the image's
// length and the DDS image). mktexture stages both in one file ("X.Txtr": the header part's
// length, the header part, the body), which the pack folder splits again.
namespace StoredTextureWriter
{
// False (with a message) for an image without a DDS form or a texture format.
bool Build(const DdsWriter::Image& image, std::vector<u8>& header, std::vector<u8>& body, std::string& error);

void Stage(const std::vector<u8>& header, const std::vector<u8>& body, std::vector<u8>& staged);
// False when the staged file is shorter than the header part it announces.
bool Unstage(const std::vector<u8>& staged, std::vector<u8>& header, std::vector<u8>& body);
} // namespace StoredTextureWriter
