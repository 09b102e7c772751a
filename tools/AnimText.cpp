/*
 * Turns line-based text for rigs, clips and compression settings into runtime animation objects,
 * and packs a header and data pair into one buffer. ParseClip expands sparse keys into one sample
 * per frame in the clip's source, which the build functions then consume, so it has to succeed
 * before them. BuildResource and BuildPath send those samples through EncodeAnimation, while
 * BuildUncompressedResource writes them out as timed float keys. ParseParams reads a settings
 * object and passes it to OptionsFromParams, whose result can be given to BuildResource; BuildPath
 * sets up its own options. Parsing and building steps return false with a reason in the error
 * string.
 */
#include "tools/AnimText.h"

#include "anim/data/AnimCompressionParams.h"
#include "anim/data/AnimResource.h"
#include "anim/data/CameraPath.h"
#include "anim/data/CompressedAnimFormat.h"
#include "anim/data/Rig.h"
#include "anim/data/UncompressedSkeletalAnimation.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "reflection/TextInputDataStream.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <sstream>

namespace
{
struct Key
{
    JointTransform t;
};

// Blends the components linearly, then renormalises, because a straight blend of two unit
// quaternions is shorter than unit length.
quat NLerpKeys(const quat& a, const quat& b, float u)
{
    // q and -q are the same rotation. Flipping b when the dot product is negative makes the blend
    // take the shorter arc instead of passing near zero length.
    const float s = quat::Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    quat q(a.x + (b.x * s - a.x) * u, a.y + (b.y * s - a.y) * u, a.z + (b.z * s - a.z) * u, a.w + (b.w * s - a.w) * u);
    quat::Normalize(q);
    return q;
}

// Every frame from sparse keys: blended between keys, held outside them.
JointTransform SampleKeys(const std::map<u32, JointTransform>& keys, u32 frame)
{
    // lower_bound gives the first key at or after the frame, so an exact hit returns the stored
    // key unblended. The map must hold at least one key: with none, begin() equals end() and the
    // next branch would dereference it. ParseClip checks for empty channels before calling.
    auto after = keys.lower_bound(frame);
    if (after != keys.end() && after->first == frame)
        return after->second;
    if (after == keys.begin())
        return after->second;
    auto before = std::prev(after);
    if (after == keys.end())
        return before->second;
    // Both neighbours exist here and map keys are distinct, so the divisor is at least 1. With
    // keys at 10 and 20, frame 13 gives u = 3 / 10 = 0.3.
    const float u = float(frame - before->first) / float(after->first - before->first);
    JointTransform t;
    t.position = before->second.position + (after->second.position - before->second.position) * u;
    t.scale = before->second.scale + (after->second.scale - before->second.scale) * u;
    t.rotation = NLerpKeys(before->second.rotation, after->second.rotation, u);
    return t;
}

// A float channel's value at every frame: linear between keys, held outside them, 0 without any.
float SampleFloatKeys(const std::map<u32, float>& keys, u32 frame)
{
    if (keys.empty())
        return 0.0f;
    // With keys 4 -> 1.0 and 8 -> 3.0, frame 5 gives u = 0.25 and returns 1.5, frame 2 returns 1.0
    // and frame 9 returns 3.0.
    auto after = keys.lower_bound(frame);
    if (after == keys.end())
        return std::prev(after)->second;
    if (after->first == frame || after == keys.begin())
        return after->second;
    auto before = std::prev(after);
    const float u = float(frame - before->first) / float(after->first - before->first);
    return before->second + (after->second - before->second) * u;
}

// Reads position, then rotation as x y z w, then scale if asked for; without it t.scale keeps its
// earlier value. A failed stream stays failed, so the result also covers numbers the caller read
// from the same line beforehand. Use t only when this returns true.
bool ReadTransform(std::istringstream& in, JointTransform& t, bool withScale)
{
    in >> t.position.x >> t.position.y >> t.position.z >> t.rotation.x >> t.rotation.y >> t.rotation.z >> t.rotation.w;
    if (withScale)
        in >> t.scale.x >> t.scale.y >> t.scale.z;
    quat::Normalize(t.rotation);
    return !in.fail();
}
} // namespace

// Reads the whole text first and builds the rig afterwards, since levels, floats and capsules may
// stand before the joints they concern. A false return can come after rig.Build has filled the
// rig, for example on a capsule with an unknown joint, so discard the rig on failure.
bool AnimText::ParseRig(const std::string& text, Rig& rig, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> names;
    std::vector<Rig::JointDesc> joints;
    std::vector<u8> levels;
    // Collision capsules by joint name, resolved once the joints are known.
    struct CapsuleLine
    {
        std::string joint;
        RigCollisionCapsule capsule;
        u32 number;
    };
    // Each entry keeps its line number because the joint name is checked after the reading loop,
    // when the current line is no longer known.
    std::vector<CapsuleLine> capsules;
    u32 floatChannels = 0;
    for (u32 number = 1; std::getline(lines, line); ++number)
    {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        if (word == "levels")
        {
            u32 n;
            while (in >> n)
                levels.push_back(u8(n));
        }
        else if (word == "joint")
        {
            std::string name;
            s32 parent = 0;
            JointTransform t;
            in >> name >> parent;
            // The first joint needs a negative parent and each later one the index of a joint
            // already read, so there is one root and parents precede children. With three joints
            // read, the next may name 0 to 2; both 3 and -1 are refused.
            if (!ReadTransform(in, t, false) || parent >= s32(joints.size()) || (joints.empty() != (parent < 0)))
            {
                error = "line " + std::to_string(number) + ": bad joint";
                return false;
            }
            names.push_back(name);
            // The name stays null for now: names can still grow, and a reallocation would leave
            // pointers into its strings dangling.
            joints.push_back({nullptr, s16(parent), t});
        }
        else if (word == "floats")
        {
            if (!(in >> floatChannels) || floatChannels > 255)
            {
                error = "line " + std::to_string(number) + ": floats takes a count of 0 to 255";
                return false;
            }
        }
        else if (word == "capsule")
        {
            CapsuleLine entry{{}, {}, number};
            RigCollisionCapsule& c = entry.capsule;
            in >> entry.joint >> c.p0.x >> c.p0.y >> c.p0.z >> c.p1.x >> c.p1.y >> c.p1.z >> c.radius;
            // Written as a negated comparison so that a NaN radius is refused along with zero and
            // negative ones.
            if (in.fail() || !(c.radius > 0.0f))
            {
                error = "line " + std::to_string(number) + ": bad capsule";
                return false;
            }
            capsules.push_back(entry);
        }
        else
        {
            error = "line " + std::to_string(number) + ": unknown word " + word;
            return false;
        }
    }
    // names has its final size from here on, so the c_str pointers hold through rig.Build. They
    // point into a local vector and end with this function.
    for (size_t i = 0; i < joints.size(); ++i)
        joints[i].name = names[i].c_str();
    // Without a levels line the rig gets a single level covering all joints. The narrowing to u8
    // does no harm for more than 255 joints, because the next check refuses that count.
    if (levels.empty())
        levels.push_back(u8(joints.size()));
    if (joints.empty() || joints.size() > 255 || levels.size() > Rig::kMaxLevels ||
        !rig.Build(joints.data(), u32(joints.size()), levels.data(), u32(levels.size())))
    {
        error = "rig needs 1 to 255 joints and 1 to 8 levels";
        return false;
    }
    if (!rig.SetFloatChannelCount(floatChannels))
    {
        error = "rig cannot take its float channels";
        return false;
    }
    // The bounds enclose the joint origins in the model-space bind pose, not any mesh around them.
    // Starting from joint 0 rather than from zero keeps the model origin out of the box unless a
    // joint reaches it. This needs the built rig.
    vec4 lo = rig.GetJointModelBindTransform(0).position, hi = lo;
    for (u32 j = 0; j < rig.jointCount; ++j)
    {
        const vec4 p = rig.GetJointModelBindTransform(j).position;
        for (int c = 0; c < 3; ++c)
        {
            lo[c] = std::fmin(lo[c], p[c]);
            hi[c] = std::fmax(hi[c], p[c]);
        }
    }
    rig.boundsMin = vec4(lo.x, lo.y, lo.z, 0.0f);
    rig.boundsMax = vec4(hi.x, hi.y, hi.z, 0.0f);
    for (CapsuleLine& entry : capsules)
    {
        const u8 joint = rig.FindJoint(Name::Intern(entry.joint.c_str()));
        if (joint == Rig::kNoJoint)
        {
            error = "line " + std::to_string(entry.number) + ": capsule on unknown joint " + entry.joint;
            return false;
        }
        entry.capsule.joint = joint;
        rig.collisionCapsules.Add(entry.capsule);
    }
    return true;
}

// Order matters in the text: frames must precede key, root and float lines, joints must precede
// key, and floats must precede float, because each key is checked against the counts known so far.
// Results are appended to the clip's vectors, so pass in a fresh Clip. It may be partly filled
// after a false return.
bool AnimText::ParseClip(const std::string& text, Clip& clip, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    std::vector<std::map<u32, JointTransform>> keys;
    std::vector<std::map<u32, float>> floatKeys;
    std::map<u32, JointTransform> rootKeys;
    AnimClipSource& src = clip.source;
    for (u32 number = 1; std::getline(lines, line); ++number)
    {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (word == "rate")
            in >> src.sampleRate;
        else if (word == "frames")
            in >> src.frameCount;
        else if (word == "joints")
        {
            u32 j;
            while (in >> j)
                clip.jointMap.push_back(u8(j));
            // The loop above ends by failing to read another number, which sets the fail bit.
            // Without clearing it, the bad number check at the end of the pass would refuse every
            // joints line.
            in.clear();
            keys.resize(clip.jointMap.size());
        }
        else if (word == "floats")
        {
            u32 count = 0;
            in >> count;
            if (count > 255)
            {
                error = where + "at most 255 float channels";
                return false;
            }
            floatKeys.resize(count);
        }
        else if (word == "float")
        {
            u32 channel = 0, frame = 0;
            float value = 0.0f;
            in >> channel >> frame >> value;
            if (in.fail() || channel >= floatKeys.size() || frame >= src.frameCount)
            {
                error = where + "bad float key";
                return false;
            }
            // A second key for the same channel and frame replaces the first.
            floatKeys[channel][frame] = value;
        }
        else if (word == "rig")
        {
            // The name is the rest of the line, so it may contain spaces. Clearing the stream lets
            // a rig line without a name pass and leaves rigName as it was.
            std::getline(in >> std::ws, clip.rigName);
            in.clear();
        }
        else if (word == "loop")
        {
            float a = 0.0f, b = 0.0f;
            in >> a >> b;
            clip.loopWindows.push_back({a, b});
        }
        else if (word == "key" || word == "root")
        {
            // A key line carries channel, frame, position, rotation and scale; a root line has
            // neither channel nor scale. Both store by frame, so a repeated frame overwrites the
            // earlier key.
            u32 channel = 0, frame = 0;
            if (word == "key")
                in >> channel;
            in >> frame;
            JointTransform t;
            if (!ReadTransform(in, t, word == "key") || frame >= src.frameCount ||
                (word == "key" && channel >= keys.size()))
            {
                error = where + "bad key";
                return false;
            }
            (word == "key" ? keys[channel] : rootKeys)[frame] = t;
        }
        else
        {
            error = where + "unknown word " + word;
            return false;
        }
        // Catches unreadable numbers for the words that make no check of their own, such as rate,
        // frames and loop.
        if (in.fail())
        {
            error = where + "bad number";
            return false;
        }
    }
    // Equal neighbours fail as well, so no joint is mapped twice: 2 5 5 is refused at the third
    // entry.
    for (size_t i = 1; i < clip.jointMap.size(); ++i)
        if (clip.jointMap[i] <= clip.jointMap[i - 1])
        {
            error = "joints must ascend";
            return false;
        }
    if (src.frameCount == 0 || !(src.sampleRate > 0.0f))
    {
        error = "clip needs frames and a rate";
        return false;
    }
    // Frames form the outer loop to match AnimClipSource::Joint, which reads frame * jointChannels
    // + channel. With two channels, frame 3 of channel 1 is entry 7. A channel without keys gets a
    // default transform in every frame, which also keeps empty maps away from SampleKeys.
    src.jointChannels = u32(keys.size());
    for (u32 f = 0; f < src.frameCount; ++f)
        for (const auto& channel : keys)
            src.joints.push_back(channel.empty() ? JointTransform() : SampleKeys(channel, f));
    src.morphChannels = u32(floatKeys.size());
    for (u32 f = 0; f < src.frameCount; ++f)
        for (const auto& channel : floatKeys)
            src.morphs.push_back(SampleFloatKeys(channel, f));
    // One root key is enough to fill both root arrays for every frame, and both flags are set
    // together. BuildResource and BuildUncompressedResource rely on this when they read rotations
    // after testing only the translations.
    if (!rootKeys.empty())
    {
        src.rootTranslation = src.rootRotation = true;
        for (u32 f = 0; f < src.frameCount; ++f)
        {
            const JointTransform t = SampleKeys(rootKeys, f);
            src.rootPositions.push_back(t.position.xyz());
            src.rootRotations.push_back(t.rotation);
        }
    }
    return true;
}

// Encodes the clip, wraps the block in an animation and hands that to the resource together with
// the channel maps, loop windows and average root motion. An empty block means the encoder refused
// the clip and has already set error.
bool AnimText::BuildResource(const Clip& clip, const AnimEncodeOptions& options, AnimResource& res, std::string& error)
{
    const std::vector<u8> block = EncodeAnimation(clip.source, options, error);
    if (block.empty())
        return false;
    // The encoded block is a local vector, so its bytes move to a 16-byte aligned allocation that
    // outlasts this function. If Create returns null, the allocation is freed here.
    u8* data = static_cast<u8*>(Memory::AllocAligned(block.size(), 16, MemoryTag::AnimData));
    std::memcpy(data, block.data(), block.size());
    const char* why = "";
    CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(data, u32(block.size()), why);
    if (!anim)
    {
        Memory::Free(data);
        error = why;
        return false;
    }
    // Float track i drives the skeleton's float channel i (blend-shape weight i).
    std::vector<u8> floatMap(clip.source.morphChannels);
    // ParseClip allows at most 255 float channels, so every index fits in a u8.
    for (u32 i = 0; i < floatMap.size(); ++i)
        floatMap[i] = u8(i);
    if (!res.SetAnimation(anim, clip.jointMap.data(), u32(clip.jointMap.size()), floatMap.data(),
                          u32(floatMap.size())))
    {
        error = "channel maps too long";
        return false;
    }
    for (const auto& w : clip.loopWindows)
        res.loopWindows.Add({w.first, w.second});
    const AnimClipSource& src = clip.source;
    // At least two frames are needed, as Duration() is 0 for a single frame and is a divisor
    // below.
    if (src.rootTranslation && src.frameCount > 1)
    {
        // These are averages from the first to the last frame, not along the path: a root that
        // walks out and back has speed 0. With 31 frames at 30 per second the duration is 1
        // second, so a net move of 2 units gives speed 2.
        const vec3 d = src.rootPositions.back() - src.rootPositions.front();
        const float duration = src.Duration();
        res.rootVector = d / duration;
        res.rootSpeed = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / duration;
        // The rotation that leads from the first frame to the last. Its angle is taken as negative
        // when the axis points down in y, so 90 degrees about -y over 2 seconds gives a turnRate
        // of -45.
        const quat turn = quat::Multiply(src.rootRotations.front().Conjugate(), src.rootRotations.back());
        res.turnRate =
            quat::ToAxisAngle(turn).degrees * (quat::ToAxisAngle(turn).axis.y < 0.0f ? -1.0f : 1.0f) / duration;
    }
    return true;
}

// Writes a key for every frame and joint channel, with no tolerance or key reduction. Float
// channels are not written, hence the null float map, and the average root motion fields are not
// set here.
bool AnimText::BuildUncompressedResource(const Clip& clip, AnimResource& res, std::string& error)
{
    const AnimClipSource& src = clip.source;
    UncompressedSkeletalAnimation* anim = new UncompressedSkeletalAnimation();
    anim->duration = src.Duration();
    anim->jointTracks.Resize(src.jointChannels);
    for (u32 c = 0; c < src.jointChannels; ++c)
    {
        UncompressedSkeletalAnimation::JointTrack& track = anim->jointTracks[c];
        track.name = Name::Intern(("Channel" + std::to_string(c)).c_str());
        for (u32 f = 0; f < src.frameCount; ++f)
        {
            const JointTransform& t = src.Joint(f, c);
            // Seconds from the clip start. The last frame lands on Duration(): with 31 frames at
            // 30 per second, frame 30 is at 1.0.
            const float time = float(f) / src.sampleRate;
            track.translations.Add({t.position.x, t.position.y, t.position.z, time});
            track.rotations.Add({t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w, time});
            track.scales.Add({t.scale.x, t.scale.y, t.scale.z, time});
        }
    }
    // Runs zero times for a clip without root keys, leaving the root track empty. rootRotations
    // must be as long as rootPositions.
    for (u32 f = 0; f < src.rootPositions.size(); ++f)
    {
        const float time = float(f) / src.sampleRate;
        const vec3& p = src.rootPositions[f];
        const quat& q = src.rootRotations[f];
        anim->rootTrack.translations.Add({p.x, p.y, p.z, time});
        anim->rootTrack.rotations.Add({q.x, q.y, q.z, q.w, time});
    }
    anim->rigName = String(clip.rigName.c_str());
    if (!res.SetAnimation(anim, clip.jointMap.data(), u32(clip.jointMap.size()), nullptr, 0))
    {
        error = "channel maps too long";
        return false;
    }
    for (const auto& w : clip.loopWindows)
        res.loopWindows.Add({w.first, w.second});
    return true;
}

// Encodes like BuildResource but takes no options from the caller: three tolerances come from a
// default CameraPathCompressionParams, and the encodings, morph tolerance and segment length keep
// the AnimEncodeOptions defaults.
bool AnimText::BuildPath(const Clip& clip, CameraPath& path, std::string& error)
{
    const AnimClipSource& src = clip.source;
    // The rate is compared exactly, which works because 30 has an exact float representation. The
    // path is given a frame count and no rate.
    if (src.jointChannels != 1 || src.morphChannels != 4 || src.sampleRate != 30.0f)
    {
        error = "a camera path is one joint and four float channels at 30 frames a second";
        return false;
    }
    const CameraPathCompressionParams params;
    AnimEncodeOptions options;
    options.positionTolerance = params.PositionTolerance;
    options.rotationTolerance = params.RotationTolerance;
    options.scaleTolerance = params.ScaleTolerance;
    const std::vector<u8> block = EncodeAnimation(src, options, error);
    if (block.empty())
        return false;
    // Create is told the block size alone, so the 64 additional bytes are not counted as animation
    // data.
    u8* data = static_cast<u8*>(Memory::AllocAligned(block.size() + 64, 16, MemoryTag::Cutscene));
    std::memcpy(data, block.data(), block.size());
    const char* why = "";
    CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(data, u32(block.size()), why);
    if (!anim)
    {
        Memory::Free(data);
        error = why;
        return false;
    }
    path.SetAnimation(anim, src.frameCount);
    return true;
}

// Layout: a 4-byte header length in the machine's byte order, the header, then the data with no
// padding. A 10-byte header and 20 bytes of data make 34 bytes, with the data at offset 14. The
// data length is not stored, since UnpackStreams derives it from the total.
std::vector<u8> AnimText::PackStreams(const std::vector<u8>& header, const std::vector<u8>& data)
{
    std::vector<u8> out(4 + header.size() + data.size());
    const u32 n = u32(header.size());
    std::memcpy(out.data(), &n, 4);
    std::copy(header.begin(), header.end(), out.begin() + 4);
    std::copy(data.begin(), data.end(), out.begin() + 4 + std::ptrdiff_t(header.size()));
    return out;
}

// Reverses PackStreams without copying: header and data point into bytes, which must outlive them.
// On false those two pointers are left unset, though headerSize may have been written.
bool AnimText::UnpackStreams(const u8* bytes, size_t size, const u8*& header, u32& headerSize, const u8*& data,
                             u32& dataSize)
{
    // The lower bound keeps size - 4 from wrapping around in the check below, and the upper one
    // makes the remaining length fit in a u32.
    if (size < 4 || size > 0x7FFFFFFF)
        return false;
    std::memcpy(&headerSize, bytes, 4);
    // Comparing with size - 4, rather than adding 4 to headerSize, avoids overflow for a huge
    // stored length. Equality is allowed and means empty data.
    if (headerSize > size - 4)
        return false;
    header = bytes + 4;
    data = header + headerSize;
    dataSize = u32(size - 4 - headerSize);
    return true;
}

namespace
{
// The block encoding of a group for a quantisation kind; false for one the encoder does not write.
bool AnimTextGroupEncoding(AnimQuantizationType type, bool rotation, u8& encoding)
{
    // Half is accepted for everything but rotations, and smallest three for rotations alone. The
    // encoding is written even when the answer is false, so callers must ignore it then. Bitpack
    // and values outside the enum reach the final return.
    switch (type)
    {
    case AnimQuantizationType::kOptimal:
        encoding = AnimEncodeOptions::kAuto;
        return true;
    case AnimQuantizationType::kFloat:
        encoding = CompressedAnim::kACT_None;
        return true;
    case AnimQuantizationType::kHalf:
        encoding = CompressedAnim::kACT_Half;
        return !rotation;
    case AnimQuantizationType::kSmallest3:
        encoding = CompressedAnim::kACT_Smallest3_48;
        return rotation;
    case AnimQuantizationType::kBitpack:
        break;
    }
    return false;
}
} // namespace

// Translates settings into encoder options and refuses what the encoder cannot honour instead of
// ignoring it. Options change only on success, and maxSegmentFrames keeps the caller's value
// because the params supply none.
bool AnimText::OptionsFromParams(const AnimCompressionParams& params, AnimEncodeOptions& options, std::string& error)
{
    if (params.CompressionType != AnimCompressionType::kDelta)
    {
        error = "the encoder writes only the delta compression type";
        return false;
    }
    if (params.RestrictJoints.Count() != 0)
    {
        error = "RestrictJoints names joints, which a clip's text does not carry";
        return false;
    }
    struct GroupChoice
    {
        const char* name;
        AnimQuantizationType type;
        bool rotation;
        u8* encoding;
    };
    // All changes go to this copy until every check has passed. The table below holds pointers
    // into it, so it must be declared first and stay in place while the loop runs.
    AnimEncodeOptions chosen = options;
    const GroupChoice groups[] = {
        {"RotationCompression", params.RotationCompression, true, &chosen.rotationEncoding},
        {"ScaleCompression", params.ScaleCompression, false, &chosen.scaleEncoding},
        {"TranslationCompression", params.TranslationCompression, false, &chosen.translationEncoding},
        {"MorphCompression", params.MorphCompression, false, &chosen.morphEncoding},
    };
    for (const GroupChoice& g : groups)
        if (!AnimTextGroupEncoding(g.type, g.rotation, *g.encoding))
        {
            error = std::string(g.name) + ": the encoder has no such encoding for this kind of key";
            return false;
        }
    const float tolerances[] = {params.PositionTolerance, params.RotationTolerance, params.ScaleTolerance,
                                params.MinMorphDelta, params.RootMotionTolerance};
    // The negated comparison refuses NaN as well as zero and negative values; isfinite then
    // refuses infinity.
    for (const float t : tolerances)
        if (!(t > 0.0f) || !std::isfinite(t))
        {
            error = "tolerances must be positive";
            return false;
        }
    chosen.positionTolerance = params.PositionTolerance;
    chosen.rotationTolerance = params.RotationTolerance;
    chosen.scaleTolerance = params.ScaleTolerance;
    chosen.morphTolerance = params.MinMorphDelta;
    chosen.rootMotionTolerance = params.RootMotionTolerance;
    options = chosen;
    return true;
}

bool AnimText::ParseParams(const std::string& text, AnimEncodeOptions& options, std::string& error)
{
    RegisterAnimCompressionNames();
    RegisterAnimQuantizationNames();
    TextInputDataStream stream(text.c_str(), int(text.size()));
    RTTIObject* object = nullptr;
    // The requested type is what justifies the static_cast further down. An object may exist even
    // though reading failed or the stream has errors, so the failure branch deletes it too;
    // deleting null does nothing.
    const bool read = RTTIObject::CreateFromStream(stream, object, AnimCompressionParams::StaticType());
    if (!read || object == nullptr || stream.HasErrors())
    {
        error = "not an AnimCompressionParams block";
        delete object;
        return false;
    }
    // OptionsFromParams copies plain values out of the object, so it can be deleted straight
    // afterwards. Its error text is passed on unchanged.
    const bool ok = OptionsFromParams(*static_cast<AnimCompressionParams*>(object), options, error);
    delete object;
    return ok;
}
