#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "reflection/AttributeModifier.h"
#include "reflection/RsRef.h"
#include "render/MaterialTables.h"

#include <atomic>
#include <mutex>

class CoRenderMesh;
class DUIMovieInstance;
class FlashRenderSnapshot;
class Material;
class Texture;
struct SceneFrame;

// One registered screen: the mesh that shows the movie, whether it was in view at the last frame
// built, the movie, the material's modifier table (the one texture modifier that puts a slot's
// texture into the material's DiffuseTexture) and the slot it holds (-1 for none).
struct FlashTextureEntry
{
    CoRenderMesh* mesh = nullptr;
    bool visible = false;
    DUIMovieInstance* movieView = nullptr;
    MaterialModifierTable modifiers;
    // Owned by `modifiers`.
    TextureAttributeModifier* modifier = nullptr;
    s32 slot = -1;
};

// A 512 x 512 render target that one screen's movie draws into this frame.
struct FlashTextureSlot
{
    FlashTextureEntry* entry = nullptr;
    Texture* texture = nullptr;
    // The resource handle naming `texture`, which the material modifier puts in.
    RsRef<Texture> handle;
    // This frame's recording of the entry's movie (one reference), and the movie's name.
    FlashRenderSnapshot* snapshot = nullptr;
    String name;
};

// The Flash movies shown on meshes of the world. Screens register their mesh and movie; each
// frame built gives the three render targets to the registered screens in view (the lowest mesh
// addresses first), points the screens' materials at their slot's texture and records each
// movie's drawing for the render thread, which replays it into the slot's texture. A screen
// leaving the view gives its slot back and its material shows its own texture again.
//
// One registry lives with the screen targets of the post-processing object and is made again with
// them; every new registry starts empty under a new generation, and screens registered under an
// older one register again.
//
// Threads: Register and Unregister run on the simulation thread, UpdateSlots on the main thread
// while it builds a frame, GetSlot and ReleaseSnapshots on the render thread. The slots'
// recordings change hands under the registry's lock.
class FlashTextureRegistry final
{
public:
    static constexpr u32 kSlotCount = 3;
    static constexpr u32 kSlotSize = 512;

    // How the registry reaches the Flash layer, which registers itself at start-up.
    struct MovieHooks
    {
        // Records the drawing of that one movie; a snapshot with one reference for the caller, or
        // null.
        FlashRenderSnapshot* (*record)(DUIMovieInstance* movie) = nullptr;
        // The movie's name; empty or null when it has none.
        const char* (*name)(const DUIMovieInstance* movie) = nullptr;
    };
    static void SetMovieHooks(const MovieHooks& hooks);

    // Makes the three slot textures in `format`, each named by a resource row of its own.
    explicit FlashTextureRegistry(u32 format);
    ~FlashTextureRegistry();
    FlashTextureRegistry(const FlashTextureRegistry&) = delete;
    FlashTextureRegistry& operator=(const FlashTextureRegistry&) = delete;

    // Counts the registries made; a screen registered under an older one is registered nowhere.
    static u32 CurrentGeneration() { return s_generation.load(std::memory_order_acquire); }
    u32 Generation() const { return m_generation; }

    // Takes ownership of `modifier`, which the material's modifier table holds. False, and the
    // modifier left to the caller, when the mesh is registered already.
    bool Register(CoRenderMesh* mesh, DUIMovieInstance* movieView, RsRef<Material> material,
                  TextureAttributeModifier* modifier);
    // Frees the mesh's slot (its material shows its own texture again) and forgets the entry.
    void Unregister(CoRenderMesh* mesh);
    bool IsRegistered(const CoRenderMesh* mesh) const { return Find(mesh) >= 0; }

    // Hands the slots to the screens in the frame's cull view and records their movies; answers
    // how many slots recorded a drawing.
    u32 UpdateSlots(const SceneFrame& frame);
    // The index-th slot that recorded a drawing at the last UpdateSlots: its texture, its
    // recording and the movie's name ("<Unnamed flash movie>" for an unnamed one). True when both
    // texture and recording exist. The recording stays the registry's.
    bool GetSlot(u32 index, FlashRenderSnapshot*& snapshot, Texture*& texture, const char*& name) const;
    // Releases every slot's recording (the render thread, once it drew them).
    void ReleaseSnapshots();
    // Hands the recordings of the last UpdateSlots to the frame that made them, in slot order with
    // their slots' indices (at most `capacity`); the registry keeps none. Answers how many.
    u32 TakeRecordings(FlashRenderSnapshot** snapshots, u32* slots, u32 capacity);

    u32 ActiveCount() const { return m_activeCount.load(std::memory_order_acquire); }
    const FlashTextureSlot& Slot(u32 index) const { return m_slots[index]; }
    u32 EntryCount() const { return m_entries.Count(); }
    const FlashTextureEntry& Entry(u32 index) const { return *m_entries[index]; }

private:
    s32 Find(const CoRenderMesh* mesh) const;
    // The slot goes back to the free ones and the mesh's material loses the modifier.
    void FreeSlot(FlashTextureEntry& entry);
    static void DestroyEntry(FlashTextureEntry* entry);

    static std::atomic<u32> s_generation;

    // Sorted by mesh address.
    Array<FlashTextureEntry*> m_entries{MemoryTag::Container};
    FlashTextureSlot m_slots[kSlotCount];
    std::atomic<u32> m_activeCount{0};
    u32 m_generation;
    mutable std::mutex m_snapshotLock;
};
