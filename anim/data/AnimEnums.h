#pragma once

#include "core/Types.h"

// The compression scheme of a clip (the munge parameters' CompressionType).
enum class AnimCompressionType : s32
{
    kSpline = 0,
    kWavelet = 1,
    kDelta = 2,
    kUncompressed = 3,
    kPiecewise = 4,
};

// The quantisation of a kind of key (the munge parameters' rotation, scale, translation and morph
// compression).
enum class AnimQuantizationType : s32
{
    kFloat = 0,
    kHalf = 1,
    kBitpack = 2,
    kSmallest3 = 3,
    kOptimal = 4,
};

// Start-up registrations of the enumerator names: the compression scheme together with the
// per-group encoding byte of compressed blocks, and the quantisation kinds.
void RegisterAnimCompressionNames();
void RegisterAnimQuantizationNames();
