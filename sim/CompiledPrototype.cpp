/*
 * Turns a prototype's text into a list of component records and a list of attribute overrides,
 * then replays them to build entities without parsing the text again. Compile handles the base
 * chain first, then the blocks of the body, recursing into applied prototypes; one Context carries
 * the nesting depths, limits and error text through the recursion. Instantiate creates the
 * components, places and scales them, applies the overrides in list order and hands the components
 * to the entity. This object owns the records in both lists, and Clear frees them before each new
 * compile.
 */
#include "sim/CompiledPrototype.h"

#include "core/Enum.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/PrototypeScaling.h"

#include <cstdarg>
#include <cstring>

namespace
{
constexpr u32 kHashStart = 2166136261u;
// Applied prototypes nest at most this deep, and one compile runs at most this many chains.
constexpr u32 kMaxApplyDepth = 64;
constexpr u32 kMaxChains = 100000;

bool KindOf(const RTTIObject* object, const RTTIType* type)
{
    return object != nullptr && type != nullptr && RTTIType::IsKindOf(object->GetType(), type);
}

// The pending flags are shared by the whole build, so the first transform takes the placement and
// the first render mesh takes the mesh scale. A rigid body is scaled just after it was placed,
// which is why that test sits inside the placement branch.
void PlaceAndScale(Component* component, bool& placePending, bool& bodyScalePending, bool& meshScalePending,
                   const vec3& position, const quat& rotation, float scale)
{
    if (placePending && KindOf(component, CoTransform::StaticType()))
    {
        static_cast<CoTransform*>(component)->SetWorldTransform(position, rotation);
        placePending = false;
        if (bodyScalePending && PrototypeScaling::ScaleIfRigidBody(component, scale))
            bodyScalePending = false;
    }
    if (meshScalePending && PrototypeScaling::ScaleIfRenderMesh(component, scale))
        meshScalePending = false;
}
} // namespace

CompiledOverride::~CompiledOverride()
{
    // Each word is a pointer to an Any holder on which this override owns one reference, so each
    // is released once.
    for (uptr word : words)
        reinterpret_cast<Any::_Holder*>(word)->Release();
}

CompiledPrototype::CompiledPrototype() = default;

CompiledPrototype::~CompiledPrototype()
{
    Clear();
}

void CompiledPrototype::Clear()
{
    for (CompiledAttributes* component : m_components)
    {
        // The records were built with placement new in memory from Memory::Alloc, so the
        // destructor has to be called by hand before the block is freed.
        component->~CompiledAttributes();
        Memory::Free(component);
    }
    for (CompiledOverride* override : m_overrides)
    {
        override->~CompiledOverride();
        Memory::Free(override);
    }
    m_components.Free();
    m_overrides.Free();
    m_type = nullptr;
    m_world = 0;
    m_registerForDebug = false;
    m_contentHash = kHashStart;
}

// Returns false in every case, so a caller can store the message and leave with a single return
// statement.
bool CompiledPrototype::Fail(Context& context, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    context.error.FormatV(format, arguments);
    va_end(arguments);
    return false;
}

bool CompiledPrototype::Compile(RTTIPrototype* prototype)
{
    Clear();
    m_name = prototype->GetPrototypeName();
    m_components.Reserve(20);
    m_overrides.Reserve(200);
    Context context;
    if (!CompileChain(context, prototype))
    {
        // An empty error text with a false result means that the prototype opted out through its
        // Compile key, so nothing is logged. Records gathered before the stop stay in the lists
        // until the next Clear or the destructor.
        if (!context.error.IsEmpty())
            Log::Get().Printf(kLogSim, kLogError, "Prototype '%s': %s", m_name.Text(), context.error.CStr());
        return false;
    }
    // The generous reserves avoid regrowth during the compile; here the lists shrink to what was
    // used, since the result is kept for many instantiations.
    m_components.SetCapacity(m_components.Count());
    m_overrides.SetCapacity(m_overrides.Count());
    return true;
}

bool CompiledPrototype::CompileChain(Context& context, RTTIPrototype* prototype)
{
    // The active list holds the prototypes on the current path, through bases and applies alike.
    // One that leads back to itself is refused, while applying the same one twice in a row passes
    // this test because its entry is popped in between.
    for (u32 i = 0; i < context.activeCount; ++i)
        if (context.active[i] == prototype)
            return Fail(context, "cannot apply '%s' inside its own chain", prototype->GetPrototypeName().Text());
    // The depth limit alone does not bound the work. If each of 17 prototypes applied the next one
    // twice, the depth would be just 17, but 131071 chains would be needed, which is more than
    // kMaxChains.
    if (context.activeCount == kMaxActive || ++context.chains > kMaxChains)
        return Fail(context, "prototypes applied more than %u deep or %u times", kMaxActive, kMaxChains);
    context.active[context.activeCount++] = prototype;
    const bool ok = CompileChainBody(context, prototype);
    --context.activeCount;
    return ok;
}

bool CompiledPrototype::CompileChainBody(Context& context, RTTIPrototype* prototype)
{
    // The type is taken before the base is visited, so the leaf's own type wins, then that of the
    // nearest base that has one.
    if (m_type == nullptr && prototype->GetOwnType() != nullptr)
        m_type = prototype->GetOwnType();
    // The base goes first so that its components and overrides precede those of this body.
    // Overrides are replayed in list order, so for the same attribute the derived prototype has
    // the last word.
    if (prototype->GetBase() != nullptr)
    {
        ++context.baseDepth;
        const bool ok = CompileChain(context, prototype->GetBase());
        --context.baseDepth;
        if (!ok)
            return false;
    }
    String body(MemoryTag::Prototype);
    prototype->GetBodyText(body);
    if (body.IsEmpty())
        return true;

    TextInputDataStream stream(body.CStr(), int(body.Length()));
    Name blockName;
    stream.BeginBlock(blockName);
    String word(MemoryTag::String);
    bool first = true;
    int mark = -1;
    while (!stream.IsBlockEnd())
    {
        // Without this check, text that the stream cannot consume would keep the loop running
        // forever.
        if (stream.LoopStalled(mark))
            return Fail(context, "prototype compiler stopped: %s", stream.HasErrors() ? "bad text" : "no progress");
        stream.ReadIdentifier(word);
        if (std::strcmp(word.CStr(), "Override") == 0)
        {
            // An Override block can remove components, and it searches what has been compiled so
            // far. Coming first, it sees what the base added and not what this body adds or
            // applies.
            if (!first)
                return Fail(context, "Override block for base-class attributes must come first");
            if (!CompileOverrides(context, stream))
                return false;
        }
        else if (std::strcmp(word.CStr(), "Add") == 0)
        {
            if (!CompileAdd(context, stream))
                return false;
        }
        else if (std::strcmp(word.CStr(), "Apply") == 0)
        {
            Name name;
            stream.ReadIdentifier(name);
            RTTIPrototype* applied = RTTIPrototype::FindByName(name);
            if (applied == nullptr)
                return Fail(context, "cannot apply '%s', prototype does not exist", name.Text());
            if (context.applyDepth >= kMaxApplyDepth)
                return Fail(context, "cannot apply '%s', prototypes applied more than %u deep", name.Text(),
                            kMaxApplyDepth);
            // The raised depth covers the applied prototype and also the Override block that may
            // follow it. Settings such as World are read in both but not stored, so an applied
            // prototype cannot change them for the leaf.
            ++context.applyDepth;
            bool ok = CompileChain(context, applied);
            // A null after the name means that nothing is overridden. Otherwise the block is
            // either empty or holds a single Override.
            if (ok && !stream.ReadNull())
            {
                Name applyBlock;
                stream.BeginBlock(applyBlock);
                if (!stream.IsBlockEnd())
                {
                    stream.ReadIdentifier(word);
                    if (std::strcmp(word.CStr(), "Override") != 0)
                        ok = Fail(context, "expected 'Override'");
                    else
                        ok = CompileOverrides(context, stream);
                }
                if (ok)
                    stream.EndBlock();
            }
            --context.applyDepth;
            if (!ok)
                return false;
        }
        else
        {
            return Fail(context, "prototype compiler got '%s', wanted Add/Apply/Override", word.CStr());
        }
        first = false;
        if (stream.HasErrors())
            return Fail(context, "%s", stream.GetLastMessage());
    }
    stream.EndBlock();
    // The hash is chained from the running value after the base and the applied prototypes have
    // added theirs, so a text change in one of them also changes the final hash. An empty body
    // adds nothing.
    m_contentHash = HashString(m_contentHash, body.CStr());
    return true;
}

bool CompiledPrototype::CompileAdd(Context& context, InputDataStream& stream)
{
    void* block = Memory::Alloc(sizeof(CompiledAttributes), MemoryTag::Prototype);
    CompiledAttributes* record = new (block) CompiledAttributes();
    // The record joins the list before it is compiled, so after a failure Clear still finds and
    // frees it.
    m_components.Add(record);
    if (!record->Compile(stream, nullptr, Component::StaticType()))
        return Fail(context, "failed to compile component, aborting");
    const RTTIType* type = record->GetRTTIType();
    if (type == nullptr)
        return Fail(context, "unknown component type");
    const RTTIType* family = RTTIType::FamilyBelow(type, Component::StaticType());
    if (family == nullptr)
        return Fail(context, "invalid component class '%s'", type->GetNameText());
    // At most one component of a family may be present, whichever prototype in the chain adds it.
    // The new record is last in the list and matches its own family, so reaching it first means
    // that there is no duplicate.
    for (CompiledAttributes* other : m_components)
    {
        if (other->GetRTTIType() != nullptr && RTTIType::IsKindOf(other->GetRTTIType(), family))
        {
            if (other != record)
                return Fail(context, "cannot add '%s', component already exists", type->GetNameText());
            break;
        }
    }
    return true;
}

bool CompiledPrototype::CompileOverrides(Context& context, InputDataStream& stream)
{
    if (stream.ReadNull())
        return true;
    Name blockName;
    stream.BeginBlock(blockName);
    String key(MemoryTag::String);
    String text(MemoryTag::String);
    Array<Name> pieces(MemoryTag::Container);
    int mark = -1;
    while (!stream.IsBlockEnd())
    {
        if (stream.LoopStalled(mark))
            return Fail(context, "%s", "override block does not end");
        stream.ReadKey(key);
        bool flag = false;
        if (std::strcmp(key.CStr(), "World") == 0)
        {
            // The value is read even when it is then ignored, because the stream must move past it
            // to reach the next key. A base's value is stored too, but the leaf's body is compiled
            // later and replaces it.
            stream.ReadString(text);
            const s32 world = Enum::GetValue(typeid(WorldType), text.CStr());
            if (context.applyDepth == 0)
                m_world = world;
            continue;
        }
        if (std::strcmp(key.CStr(), "RegisterForDebug") == 0)
        {
            stream.ReadBool(flag);
            if (context.applyDepth == 0)
                m_registerForDebug = flag;
            continue;
        }
        if (std::strcmp(key.CStr(), "Concrete") == 0 || std::strcmp(key.CStr(), "NoOptimize") == 0)
        {
            stream.ReadBool(flag);
            continue;
        }
        if (std::strcmp(key.CStr(), "Compile") == 0)
        {
            stream.ReadBool(flag);
            // Just the leaf's own flag counts; one in a base or an applied prototype is read and
            // dropped.
            if (context.applyDepth == 0 && context.baseDepth == 0)
                context.compile = flag;
            if (!context.compile)
                return false; // the leaf opts out: no message
            continue;
        }

        // A null value has two meanings, depending on the path: with a component alone it removes
        // that component, and with an attribute it resets the attribute to its default.
        const bool empty = stream.ReadNull();
        const char* path = key.CStr();
        if (std::strncmp(path, "Entity:", 7) == 0)
            path += 7;
        pieces.Resize(0);
        // Splits the path at colons and drops empty pieces: 'Entity:CoTransform:a::b' becomes
        // CoTransform, a and b. The first piece names the component class, and the rest walk down
        // through nested attributes.
        for (const char* piece = path; *piece != 0;)
        {
            const char* stop = piece;
            while (*stop != 0 && *stop != ':')
                ++stop;
            if (stop > piece)
                pieces.Add(Name::Intern(piece, u32(stop - piece), Name::CopyText));
            piece = *stop == ':' ? stop + 1 : stop;
        }
        if (pieces.IsEmpty())
            return Fail(context, "override path '%s' has no component", key.CStr());
        const RTTIType* type = RTTIType::FindByName(pieces[0]);
        if (type == nullptr || !RTTIType::IsKindOf(type, Component::StaticType()))
            return Fail(context, "unknown component class '%s'", pieces[0].Text());

        if (pieces.Count() == 1)
        {
            if (!empty)
                return Fail(context, "override of component '%s' had non-empty value", pieces[0].Text());
            s32 found = -1;
            for (u32 i = 0; i < m_components.Count() && found < 0; ++i)
                if (m_components[i]->GetRTTIType() != nullptr &&
                    RTTIType::IsKindOf(m_components[i]->GetRTTIType(), type))
                    found = s32(i);
            if (found < 0)
                return Fail(context, "cannot remove component '%s', not added by this prototype", pieces[0].Text());
            m_components[u32(found)]->~CompiledAttributes();
            Memory::Free(m_components[u32(found)]);
            m_components.RemoveAt(u32(found));
            // Overrides gathered for the removed component go with it. Otherwise they would be
            // applied to a replacement of the same family added later, or to one the entity
            // already has. The loop runs backwards so that RemoveAt does not shift entries still
            // to be visited.
            const RTTIType* family = RTTIType::FamilyBelow(type, Component::StaticType());
            for (u32 i = m_overrides.Count(); i-- > 0;)
            {
                if (family != nullptr && RTTIType::IsKindOf(m_overrides[i]->componentType, family))
                {
                    m_overrides[i]->~CompiledOverride();
                    Memory::Free(m_overrides[i]);
                    m_overrides.RemoveAt(i);
                }
            }
            continue;
        }

        void* block = Memory::Alloc(sizeof(CompiledOverride), MemoryTag::Prototype);
        CompiledOverride* override = new (block) CompiledOverride();
        // Added before the path is resolved, so an early failure leaves the override owned by the
        // list.
        m_overrides.Add(override);
        override->componentType = type;
        override->reset = empty;
        override->words.Reserve(100);
        override->bytes.Reserve(1024);
        const AttributeArray* list = &type->GetAttributes();
        for (u32 i = 1; i < pieces.Count(); ++i)
        {
            Attribute* attribute = list != nullptr ? Attribute::FindInList(pieces[i], *list) : nullptr;
            if (attribute == nullptr)
                return Fail(context, "bad override path '%s': attribute '%s' not found", key.CStr(), pieces[i].Text());
            if ((attribute->GetFlags() & kAttrReadOnly) != 0)
                return Fail(context, "bad override path '%s': attribute '%s' is read-only", key.CStr(),
                            pieces[i].Text());
            override->path.Add(attribute);
            // The next piece is looked up in the nested type's attributes, or in the registry for
            // types without RTTI. If neither gives a list, a further piece fails as not found.
            const RTTIType* nested = attribute->GetNestedType();
            list = nested != nullptr ? &nested->GetAttributes()
                                     : AttributeListRegistry::Find(attribute->GetNestedTypeInfo());
        }
        // At least two pieces are present here, so the path has a last attribute, and that one
        // decides how the value is encoded.
        if (!empty && !override->path.Last()->CompileValue(override->words, override->bytes, stream))
            return Fail(context, "failed to compile override value, aborting");
        override->words.SetCapacity(override->words.Count());
        override->bytes.SetCapacity(override->bytes.Count());
    }
    stream.EndBlock();
    return true;
}

// Walks the path on a live component and writes at its last attribute. Each early return comes
// before that write, so an override that does not fit is dropped without a message.
void CompiledPrototype::ApplyOverride(Component* component, const CompiledOverride& override)
{
    struct WriteBack
    {
        const Attribute* attribute;
        Object* data;
        Any holder;
    };
    WriteBack stack[16];
    u32 depth = 0;
    Object* data = component;
    const RTTIType* type = component->GetType();
    const AttributeArray* list = nullptr;
    const u32 count = override.path.Count();
    for (u32 i = 0; i < count; ++i)
    {
        const Attribute* compiled = override.path[i];
        // Attributes are looked up again by name because the component may be of a class derived
        // from the one the path was compiled against. The value types must agree, since the
        // compiled words and bytes are laid out for that type.
        const Attribute* attribute = type != nullptr ? type->FindAttribute(compiled->GetName())
                                     : list != nullptr ? Attribute::FindInList(compiled->GetName(), *list)
                                                       : nullptr;
        if (attribute == nullptr || attribute->GetValueType() != compiled->GetValueType())
            return;
        if (i + 1 == count)
        {
            if (!override.reset)
            {
                CompiledCursor cursor;
                attribute->ApplyCompiled(cursor, data, override.words.Data(), override.bytes.Data());
            }
            else if (!attribute->GetDefault().IsEmpty())
            {
                (void)attribute->SetFromAny(data, attribute->GetDefault());
            }
            // Copies are written back from the innermost outwards. With two accessors on the path,
            // the changed inner copy goes into the outer copy first and the outer one then goes
            // into the component; the other order would store the outer value without the change.
            while (depth > 0)
            {
                --depth;
                (void)stack[depth].attribute->SetFromAny(stack[depth].data, stack[depth].holder);
            }
            return;
        }
        if ((attribute->GetFlags() & kAttrNested) == 0)
            return;
        if ((attribute->GetFlags() & kAttrAccessor) != 0)
        {
            Any value;
            attribute->GetValueAsAny(value, data);
            if (value.IsEmpty())
                return;
            // A pointer leads to the real object, so edits land there directly. A value is a copy,
            // which must be kept on the stack and set again through its accessor, or the edit
            // would be lost. At most 16 such copies can be open.
            if (value.GetHolder()->IsPointer())
            {
                data = static_cast<Object*>(value.GetValueAddress());
            }
            else
            {
                if (depth == 16)
                    return;
                stack[depth] = WriteBack{attribute, data, value};
                data = static_cast<Object*>(stack[depth].holder.GetValueAddress());
                ++depth;
            }
        }
        else
        {
            data = attribute->GetNestedObject(data, nullptr, false);
        }
        if (data == nullptr)
            return;
        type = attribute->GetNestedType();
        list = type == nullptr ? AttributeListRegistry::Find(attribute->GetNestedTypeInfo()) : nullptr;
        if (type == nullptr && list == nullptr)
            return;
    }
}

void CompiledPrototype::Instantiate(Entity* entity, bool place, const vec3& position, const quat& rotation,
                                    float scale) const
{
    // Scaling depends on placing: without a placement, or at a scale of exactly 1, both scale
    // flags start false.
    bool placePending = place;
    bool bodyScalePending = place && scale != 1.0f;
    bool meshScalePending = bodyScalePending;

    // Applies to a plain Entity; an entity of a derived class keeps its own type.
    if (entity->GetType() == Entity::StaticType() && m_type != nullptr)
    {
        entity->SetTypeOverride(m_type);
        entity->SetPrototypeName(m_type->GetName());
    }
    if (entity->GetWorld() == nullptr)
    {
        SimWorld* world = Prototype::ResolveWorld(m_world, m_name);
        if (world != nullptr)
            entity->SetWorld(world);
    }
    // Readiness is held back until the components are added and the overrides applied. The earlier
    // state is remembered so that a caller that had already deferred it stays in control.
    const bool wasDeferred = entity->IsReadyDeferred();
    entity->SetReadyDeferred(true);

    bool appliedRoom[64];
    Array<bool> applied(appliedRoom, 64, MemoryTag::Container);
    applied.Resize(m_overrides.Count());
    for (u32 i = 0; i < m_overrides.Count(); ++i)
        applied[i] = false;

    for (const CompiledAttributes* record : m_components)
    {
        const RTTIType* type = record->GetRTTIType();
        Component* component = DynamicCast<Component>(type != nullptr ? type->CreateInstance() : nullptr);
        if (component == nullptr)
            continue;
        if (!record->Apply(component, nullptr))
        {
            delete component;
            continue;
        }
        // The component is placed after its compiled attributes are applied, which could otherwise
        // overwrite the position, and before it joins the entity.
        PlaceAndScale(component, placePending, bodyScalePending, meshScalePending, position, rotation, scale);
        for (u32 i = 0; i < m_overrides.Count(); ++i)
        {
            // Each override is used once, on the first added component that matches its class, and
            // is then marked so that the pass below skips it.
            if (!applied[i] && KindOf(component, m_overrides[i]->componentType))
            {
                ApplyOverride(component, *m_overrides[i]);
                applied[i] = true;
            }
        }
        entity->AddComponent(component);
    }
    // What is left targets components that the entity had before this call, such as those its own
    // class provides. An override without a matching component is skipped.
    for (u32 i = 0; i < m_overrides.Count(); ++i)
    {
        if (applied[i])
            continue;
        if (Component* component = entity->GetComponent(m_overrides[i]->componentType))
            ApplyOverride(component, *m_overrides[i]);
    }
    // No added component was a transform, so the one already on the entity takes the placement,
    // and its rigid body the scale.
    if (placePending && entity->GetTransform() != nullptr)
    {
        entity->GetTransform()->SetWorldTransform(position, rotation);
        if (bodyScalePending)
            PrototypeScaling::ScaleIfRigidBody(reinterpret_cast<Component*>(entity->GetRigidBody()), scale);
    }
    if (meshScalePending)
        PrototypeScaling::ScaleIfRenderMesh(entity->GetCached(CachedComponent::RenderMesh), scale);
    // Ends the deferral just when this call began it, and as the last step, so the entity is
    // complete by then.
    if (!wasDeferred)
        entity->SetReadyDeferred(false);
}

Entity* CompiledPrototype::CreateEntity(SimWorld* world, Domain* domain, bool place, const vec3& position,
                                        const quat& rotation, float scale) const
{
    if (domain == nullptr)
        return nullptr;
    // A world passed in takes precedence over the one named by the prototype. Without either, no
    // entity is created and the result is null.
    if (world == nullptr)
        world = Prototype::ResolveWorld(m_world, m_name);
    if (world == nullptr)
        return nullptr;
    Entity* entity = Entity::Create(m_name, world, domain);
    if (entity == nullptr)
        return nullptr;
    Instantiate(entity, place, position, rotation, scale);
    return entity;
}

// Applies the compiled data to an existing object instead of creating components. The result is
// true when at least one record or override matched. A record that fails ends the call with false,
// and records applied before it stay applied. Overrides need the object to be a Component.
bool CompiledPrototype::ApplyToObject(RTTIObject* object) const
{
    bool any = false;
    for (const CompiledAttributes* record : m_components)
    {
        if (!KindOf(object, record->GetRTTIType()))
            continue;
        if (!record->Apply(object, nullptr))
            return false;
        any = true;
    }
    Component* component = DynamicCast<Component>(object);
    for (const CompiledOverride* override : m_overrides)
    {
        if (component != nullptr && KindOf(object, override->componentType))
        {
            ApplyOverride(component, *override);
            any = true;
        }
    }
    return any;
}
