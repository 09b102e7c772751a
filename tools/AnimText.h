#pragma once

#include "tools/AnimEncoder.h"

#include <string>
#include <vector>

class AnimCompressionParams;
struct AnimResource;
class CameraPath;
struct Rig;

// The text forms that mkanim reads.
//
// Rig: one joint per line, parents before children:
//   levels 5 3
//   joint Root -1  0 0 0  0 0 0 1          name, parent, position x y z, rotation x y z w
//   floats 2                               float channels (blend-shape weights) the clips drive
// Clip: keyframes of some frames; the frames between two keys of a channel are blended (positions
// and scales linearly, rotations by normalised lerp), before the first and after the last held:
//   rate 30
//   frames 31
//   joints 0 1 3                           the rig joint of each channel, ascending
//   loop 0 1                               optional loop window in seconds
//   key 2 10  0 1 0  0 0 0.38 0.92  1 1 1  channel, frame, position, rotation, scale
//   root 30  0 0 1.5  0 0 0 1              root track key: frame, position, rotation
//   floats 4                               the number of float channels
//   float 0 10  45                         float channel key: channel, frame, value (linear between keys)
//   rig Anim/Character.Rig                 the rig an uncompressed clip names (the rest of the line)
// A camera path is a clip of one joint and four float channels (field of view, aux scale, near and
// far plane) at 30 frames a second.
namespace AnimText
{
bool ParseRig(const std::string& text, Rig& rig, std::string& error);

struct Clip
{
    AnimClipSource source;
    std::vector<u8> jointMap;
    std::vector<std::pair<float, float>> loopWindows;
    std::string rigName;
};
bool ParseClip(const std::string& text, Clip& clip, std::string& error);

// Encodes the clip and builds its resource (root summary from the root track).
bool BuildResource(const Clip& clip, const AnimEncodeOptions& options, AnimResource& res, std::string& error);

// The clip in the uncompressed form: a key per frame on every channel, the root track, the rig name.
bool BuildUncompressedResource(const Clip& clip, AnimResource& res, std::string& error);

// Encodes a camera path's clip with the camera path tolerances; its frame count is the clip's.
bool BuildPath(const Clip& clip, CameraPath& path, std::string& error);

// The encoder options of a clip's conversion parameters: the encodings of the four key groups
// (kOptimal lets the encoder choose) and the tolerances. False, with the reason in `error`, for what
// the encoder cannot honour: a scheme other than kDelta, an encoding it does not write for that
// group, a tolerance that is not positive, or RestrictJoints (a clip's text has no joint names).
bool OptionsFromParams(const AnimCompressionParams& params, AnimEncodeOptions& options, std::string& error);
// The same from the text of an AnimCompressionParams block.
bool ParseParams(const std::string& text, AnimEncodeOptions& options, std::string& error);

// A header stream and a data block in one file: the header's byte count (32-bit little-endian),
// the header, then the data block.
std::vector<u8> PackStreams(const std::vector<u8>& header, const std::vector<u8>& data);
bool UnpackStreams(const u8* bytes, size_t size, const u8*& header, u32& headerSize, const u8*& data, u32& dataSize);
} // namespace AnimText
