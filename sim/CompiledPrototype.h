#pragma once

#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/CompiledAttributes.h"

class Component;
class Domain;
class Entity;
class InputDataStream;
class RTTIPrototype;
class SimWorld;

// One attribute override of a compiled prototype: the path of attributes from a component class
// down to the overridden attribute, and the compiled value (or a reset to the default).
struct CompiledOverride
{
    const RTTIType* componentType = nullptr;
    Array<Attribute*> path{MemoryTag::Prototype};
    CompiledWords words{MemoryTag::Prototype};
    CompiledBytes bytes{MemoryTag::Prototype};
    bool reset = false;

    CompiledOverride() = default;
    ~CompiledOverride();
    CompiledOverride(const CompiledOverride&) = delete;
    CompiledOverride& operator=(const CompiledOverride&) = delete;
};

// A named entity prototype flattened with its whole base chain and every prototype it applies:
// the components to add as compiled attribute blocks, and the overrides to apply to them.
// Instantiating only allocates components and copies compiled values into them.
class CompiledPrototype
{
public:
    CompiledPrototype();
    ~CompiledPrototype();
    CompiledPrototype(const CompiledPrototype&) = delete;
    CompiledPrototype& operator=(const CompiledPrototype&) = delete;

    // Compiles the prototype; false (with one log line, unless the leaf opted out with Compile = 0)
    // when the prototype must stay on the text path.
    [[nodiscard]] bool Compile(RTTIPrototype* prototype);

    // Adds the components to the entity, applies the overrides, places and scales, and calls
    // OnEntityReady on every component once all are attached.
    void Instantiate(Entity* entity, bool place, const vec3& position, const quat& rotation, float scale) const;
    // A new entity in the world (the record's world when null) given to the domain, then
    // instantiated; null without a domain or without a world.
    Entity* CreateEntity(SimWorld* world, Domain* domain, bool place, const vec3& position, const quat& rotation,
                         float scale) const;
    // Applies the component records and overrides whose class the object is a kind of. True when
    // something was applied, false when an application failed.
    bool ApplyToObject(RTTIObject* object) const;
    static void ApplyOverride(Component* component, const CompiledOverride& override);

    const Name& GetName() const { return m_name; }
    const RTTIType* GetType() const { return m_type; }
    s32 GetWorld() const { return m_world; }
    u32 GetContentHash() const { return m_contentHash; }
    bool GetRegisterForDebug() const { return m_registerForDebug; }
    u32 GetComponentCount() const { return m_components.Count(); }
    const CompiledAttributes& GetComponent(u32 i) const { return *m_components[i]; }
    u32 GetOverrideCount() const { return m_overrides.Count(); }
    const CompiledOverride& GetOverride(u32 i) const { return *m_overrides[i]; }

private:
    static constexpr u32 kMaxActive = 128;

    struct Context
    {
        u32 baseDepth = 0;
        u32 applyDepth = 0;
        bool compile = true;
        String error{MemoryTag::String};
        // The prototypes whose chains are being compiled, outermost first, and how many chains
        // this compile has run: a prototype applied inside itself, or an exponential fan-out of
        // applications, ends the compile.
        const RTTIPrototype* active[kMaxActive];
        u32 activeCount = 0;
        u32 chains = 0;
    };

    void Clear();
    bool CompileChain(Context& context, RTTIPrototype* prototype);
    bool CompileChainBody(Context& context, RTTIPrototype* prototype);
    bool CompileAdd(Context& context, InputDataStream& stream);
    bool CompileOverrides(Context& context, InputDataStream& stream);
    bool Fail(Context& context, const char* format, ...) __attribute__((format(printf, 3, 4)));

    Name m_name;
    const RTTIType* m_type = nullptr;
    s32 m_world = 0;
    Array<CompiledAttributes*> m_components{MemoryTag::Prototype};
    Array<CompiledOverride*> m_overrides{MemoryTag::Prototype};
    u32 m_contentHash = 0;
    bool m_registerForDebug = false;
};
