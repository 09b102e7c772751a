#pragma once

#include "core/HashTable.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

#include <atomic>

class InputDataStream;
class OutputDataStream;
struct AnimResource;

// For a skeleton that copies another one's playback (a mirror of a master's layers, or a follower
// of a leader), which clip to play in place of each of the source's clips. A clip the map does not
// list, or lists with the null handle, gets no copy. A text resource, read-only once loaded.
class AnimMap final : public RTTIObject
{
    QUILL_RTTI(AnimMap)
public:
    using Table = HashTable<RsRef<AnimResource>, RsRef<AnimResource>>;

    AnimMap() = default;
    AnimMap(const AnimMap&) = delete;
    AnimMap& operator=(const AnimMap&) = delete;

    // The entry of a source clip handle, or null when the map does not list it.
    const RsRef<AnimResource>* Find(const RsRef<AnimResource>& source) const { return Map.Find(source); }

    // The loaded clip to play in place of the loaded source clip: false when no key's clip is that
    // one; true with null when its value is the null handle or does not load. The value is looked
    // up (and loaded, waiting) at each call, so a clip unloaded since is loaded again rather than
    // answered from a stale pointer. Simulation thread.
    bool MapClip(const AnimResource* source, AnimResource*& out) const;
    // Loads the clips of every entry once, waiting, so that the first copies need not.
    void ResolveClips() const;

    // A null map is the stream's empty value; any other map the block "AnimMap".
    static void WriteReference(const AnimMap* map, OutputDataStream& stream);
    // Reads into the map in the slot; into an empty slot, an empty value leaves it null and
    // creates nothing, otherwise a map is created. False when the text is not a map.
    static bool ReadReference(AnimMap*& slot, InputDataStream& stream);

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();

    Table Map{MemoryTag::Container};

private:
    mutable std::atomic<bool> m_resolved{false};
};
