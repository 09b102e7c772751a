#pragma once

#include "core/Array.h"
#include "core/BundlePointers.h"
#include "core/Types.h"

#include <cstddef>

class btCollisionShape;
class RsManager;
struct RsTypeDescriptor;

// What a rigid body is built with. Every field is a 4-byte word on disk, the vectors three words.
struct RigidBodyParams
{
    // 0 or less: a body without mass
    float fMass = 0.0f;
    float fFriction = 0.0f;
    float fRestitution = 0.0f;
    // the diagonal of the local inertia
    float vInertiaTensor[3] = {};
    // in the shape's frame
    float vCenterOfMass[3] = {};

    // Every value finite, and mass, friction, restitution and inertia not negative.
    bool IsValid() const;
};

// The rigid-body resource ("RgBdy"): a shape and the params of a body made from it. A loaded
// entry lives in its block, whose release list deletes the bundle's shapes; an entry built in
// memory owns its shape (and whatever shapes it holds).
struct PhysicsRigidBody
{
    BundleBlockHeader* block = nullptr;
    btCollisionShape* m_pBtShape = nullptr;
    RigidBodyParams m_params;
    u32 reserved = 0;

    PhysicsRigidBody() = default;
    PhysicsRigidBody(const PhysicsRigidBody&) = delete;
    PhysicsRigidBody& operator=(const PhysicsRigidBody&) = delete;
    ~PhysicsRigidBody();

    // The resource type "PhysicsRigidBody" and its bundle manager.
    static RsTypeDescriptor* GetDescriptor();
    static RsManager* GetManager();
    // Enters the type in the resource registry and binds its handle types.
    static void RegisterType();

    // The stored entry (the three header words, then the bundle's streams); false when the shape
    // cannot be stored or the params are refused.
    [[nodiscard]] static bool Save(const PhysicsRigidBody& body, Array<u8>& entry);
    // Loads an entry made by Save; null, with a log line naming the file, for damaged data. With
    // `swapped` the entry was written in the other byte order and its params are turned round.
    static PhysicsRigidBody* Load(const char* name, const u8* entry, u32 size, bool swapped = false);
    // Releases an entry from Load (its block) or one built in memory.
    static void Release(PhysicsRigidBody* body);
};

static_assert(sizeof(RigidBodyParams) == 36, "the stored params are 36 bytes");
static_assert(offsetof(PhysicsRigidBody, m_pBtShape) == 8 && offsetof(PhysicsRigidBody, m_params) == 16,
              "the stored entry's layout");
static_assert(sizeof(PhysicsRigidBody) == 56 && alignof(PhysicsRigidBody) == 8, "the stored entry is 56 bytes");
