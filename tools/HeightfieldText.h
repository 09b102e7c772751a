#pragma once

#include "core/Types.h"

#include <string>
#include <vector>

// A height field's text, in one of two forms ('#' starts a comment in both):
//
// The listed form: the side, then side x side raw samples (0 .. 65535) row after row.
//
// The formula form, for big fields: one keyword a line,
//   side N                       samples per side (1 .. 4096)
//   scale S                      the world height of the raw sample 65535 (the level's Scale.y)
//   wave A KX KZ [PHASE]         adds A x (1 - cos(2 pi (KX x + KZ z) / N + PHASE)) / 2 world units,
//                                KX and KZ whole waves over the side, PHASE in degrees
//   flat X Z INNER OUTER         the ground stays at 0 within INNER samples of sample (X, Z) and
//                                reaches the full waves at OUTER (smoothly in between); at most one
// Distances to the flat centre are taken across the field's edges, and the waves repeat over the
// side, so the field continues seamlessly into copies of itself: tiles that share it join
// without steps, and the samples beyond a tile's edge are its own from the opposite edge.
namespace HeightfieldText
{
// The side and the samples (row after row, x along a row); false with the reason.
bool Read(const std::string& text, u32& side, std::vector<u16>& samples, std::string& error);
} // namespace HeightfieldText
