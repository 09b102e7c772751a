#pragma once

#include "anim/data/CompressedAnimFormat.h"
#include "core/Quat.h"

struct JointTransform;

// Decoding of one segment of a compressed block at a frame position (index + fraction, index from
// 0 to the segment's interior count L). Values are linear between the nearest stored values on
// each side; rotations blend spherically. The decoders trust the block: a loader validates it first.
namespace CompressedAnim
{
// The block's own half rule: the exponent is rebased by 112 and nothing is special-cased, so a
// zero half gives 2^-15.
float HalfToFloatRebased(u16 h);
// Six bytes, first byte most significant: three 15-bit components and the omitted one's position.
quat DecodeSmallest3(const u8* bytes);
// The polynomial angle of the fast blend for a cosine d in [0, 0.999).
float FastBlendAngle(float d);
// P and N blended by t with the polynomial angle and sine; not normalised.
quat FastBlend(const quat& p, const quat& n, float t);

// Decodes the joint groups into joints (indexed by channel) and the morph group into morphs. The
// counts (1-255) bound the work; whole steps of four channels are written, so the outputs must
// reach the slots the lists' padding names (the channel count rounded up to 8, plus one).
void DecodeSegmentChannels(const u8* segment, JointTransform* joints, float* morphs, const HeaderView& header, u32 L,
                           u32 index, float fraction, u32 jointCount, u32 morphCount);
// The plain one-channel-at-a-time decoder that the four-lane one is checked against; same outputs,
// bit for bit.
void DecodeSegmentChannelsScalar(const u8* segment, JointTransform* joints, float* morphs, const HeaderView& header,
                                 u32 L, u32 index, float fraction, u32 jointCount, u32 morphCount);
// Root translation into out.position, root rotation into out.rotation, each when present and on.
void DecodeSegmentRoot(const u8* segment, JointTransform& out, const HeaderView& header, u32 L, u32 index,
                       float fraction);
} // namespace CompressedAnim
