#pragma once

#include "tools/TerrainDataWriter.h"

#include <string>

// The baked plants of a terrain tile, described in text, one keyword a line ('#' starts a
// comment):
//   tile NAME                    the TileData the plants belong to (none unless given)
//   mesh NAME                    appends a mesh to the distinct list (entry 0 is always none)
//   kind DEFINITION key=value... a plant kind (an AmbMeshDefinition's name, "-" for none) drawing
//                                one mesh of the list: mesh=I (its index, 1 or more), count=N
//                                (instances a cell), distance=D, fade=F, scale=MIN,MAX,
//                                influence=A,B (the terrain-influence pair), wind=0|1
//   grid W H                     cells per row and rows (32 units a cell)
//   cells all|checker            which cells grow plants: all of them, or those whose column and
//                                row add up to an even number; each gets a batch of every kind
//   height MIN MAX               the batches' vertical extent (0 to 4 unless given)
// Instances are laid out on a lattice across their cell; their records are written as the
// ambient instance vertex type keeps them.
namespace AmbientText
{
// False with the reason.
bool Read(const std::string& text, TerrainDataWriter::AmbTile& out, std::string& error);
} // namespace AmbientText
