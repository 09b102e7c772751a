#pragma once

#include "tools/TerrainDataWriter.h"

#include <string>

// The render data of world tiles that share one height field, described in text, one keyword a
// line ('#' starts a comment):
//   heightfield FILE             the shared height field's text (HeightfieldText), the path taken
//                                from the description's folder
//   levels N                     quadtree levels (4 for a tile of 8 x 8 patches)
//   texelratio R                 the blend texel ratio (1 unless given)
//   blend NAME | occlusion NAME | macro NAME    the tile's maps (Texture names; none unless given)
//   layer MATERIAL EXTENT [auto] [rotate X Y Z] a material layer (a TerrainMaterial's name, the
//                                world size of one repeat of its textures, auto-projected, its
//                                rotation in degrees); every node draws the first four layers
// The field must continue seamlessly into copies of itself, as its formula form does: the samples
// beyond each edge of a tile are the field's own from the opposite edge.
namespace TileRenderText
{
// The description's folder is where `heightfield` names are looked up. False with the reason.
bool Read(const std::string& text, const std::string& folder, TerrainDataWriter::TileRenderData& out,
          std::string& error);
} // namespace TileRenderText
