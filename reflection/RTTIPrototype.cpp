/*
 * Prototypes keep their recipe as text and run it anew for every object. Instantiate calls
 * ApplyChain, which recurses to the root base and then works back down to the leaf; on each step
 * ApplyValues unpacks the stored body and hands it to a PrototypeParser. A process-wide table
 * under a mutex maps names to prototypes and owns a reference on each one, while per-thread
 * counters bound nested application. The base and object class have to be in place before
 * Register, which picks the parent of the prototype's own type from them.
 */
#include "reflection/RTTIPrototype.h"

#include "core/Log.h"
#include "reflection/PrototypeParser.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TypedAttribute.h"

#include <lua.hpp>
#include <zlib.h>

#include <cstring>
#include <mutex>

namespace
{
// The prototype table: Name to prototype, holding one reference on each registered prototype.
// A removed prototype leaves its entry, set to null.
struct PrototypeTable
{
    // Held for table access only. Code that drops a table reference does so after unlocking, since
    // a last Release runs a destructor, which may release a whole chain of bases, and this mutex
    // is not recursive.
    std::mutex lock;
    HashTable<Name, RTTIPrototype*> table{MemoryTag::Prototype};
};

PrototypeTable& Table()
{
    // Built on first use, so a registration made during static initialization elsewhere still
    // finds a constructed table.
    static PrototypeTable s_table;
    return s_table;
}

const RTTIType* s_defaultClass = nullptr;

// The chains being applied on this thread, outermost first. A prototype that applies itself,
// directly or through others, would recurse until the stack runs out; one that applies others
// several times at every level could take exponential time. Both are refused: a prototype is
// never applied inside its own application, nesting stops at a fixed depth, and one outermost
// application runs at most a fixed number of chains.
constexpr u32 kMaxApplyDepth = 64;
// Counts ApplyChain calls, base steps included: a leaf with two bases costs three of these and
// three levels of depth, before any body applies a further prototype.
constexpr u32 kMaxApplications = 100000;
thread_local const RTTIPrototype* t_applying[kMaxApplyDepth];
// Number of live entries in t_applying; zero means that the next ApplyChain is an outermost one.
thread_local u32 t_applyDepth = 0;
thread_local u32 t_applications = 0;
RTTIPrototype::RequireFunction s_require = nullptr;

// The factory of a concrete prototype type: the type counts as concrete but the generic factory
// makes nothing (objects come from prototypes through instantiation).
RTTIObject* CreateNothing(const RTTIType&)
{
    return nullptr;
}
} // namespace

void RTTIPrototype::DeclareAttributes(AttributeArray& list)
{
    auto* concrete = new ReferenceAttribute<bool>("Concrete", false, QUILL_MEMBER_POSITION(RTTIPrototype, m_concrete));
    concrete->ClearFlags(0x2);
    // Matches the initial value of m_concrete, so an untouched prototype compares as default.
    concrete->SetDefault(true);
    list.Add(concrete);
}
QUILL_RTTI_DEFINE(RTTIPrototype, RTTIObject, MemoryTag::Object, RTTICreate<RTTIPrototype>,
                  &RTTIPrototype::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AbstractPrototypeBase, RTTIObject, MemoryTag::Object, nullptr, nullptr, nullptr)

RTTIPrototype::RTTIPrototype() = default;

RTTIPrototype::~RTTIPrototype()
{
    if (m_base != nullptr)
        m_base->Release();
    if (m_ownType != nullptr)
    {
        // Unregisters the type, so a later lookup of the name cannot reach freed memory.
        m_ownType->~RTTIType();
        // The type was built by placement new in a block from Memory::Alloc, so destroying it and
        // freeing the block are separate steps; a plain delete would not match.
        Memory::Free(m_ownType);
    }
    FreeBody();
}

void RTTIPrototype::Release()
{
    // fetch_sub answers the count before the decrement, so 1 means the last reference just went.
    // The acquire-release order makes writes by earlier holders visible to the thread that
    // deletes.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void RTTIPrototype::FreeBody()
{
    // Both lengths go to zero with the pointer: HasBody tests the text length, and equal lengths
    // mean an uncompressed body.
    Memory::SafeFree(m_body);
    m_body = nullptr;
    m_storedLength = 0;
    m_textLength = 0;
}

// The walk starts at the argument, not at this prototype, and a null argument answers false. It
// guards against loops: if B has base A, A.SetBase(B) walks B, then A, finds itself and refuses.
bool RTTIPrototype::IsInChainOf(const RTTIPrototype* prototype) const
{
    for (const RTTIPrototype* p = prototype; p != nullptr; p = p->m_base)
        if (p == this)
            return true;
    return false;
}

// The name, own type and reference count are not copied; they stay with this prototype.
void RTTIPrototype::CopyFrom(const RTTIPrototype& other, bool withBody)
{
    if (&other == this)
        return;
    RTTIPrototype* base = other.m_base;
    if (IsInChainOf(base))
        base = nullptr; // a base chain through this prototype would never end
    // The new base is referenced before the old one is released. When both are the same prototype
    // and this was its last holder, the other order would destroy it in between. SetBase keeps the
    // same order.
    if (base != nullptr)
        base->AddRef();
    if (m_base != nullptr)
        m_base->Release();
    m_base = base;
    m_objectClass = other.m_objectClass;
    m_concrete = other.m_concrete;
    FreeBody();
    // The body is copied in its stored form with both lengths, so a compressed body stays
    // compressed without being unpacked.
    if (withBody && other.m_storedLength > 0)
    {
        m_body = static_cast<char*>(Memory::Alloc(other.m_storedLength, MemoryTag::Prototype));
        std::memcpy(m_body, other.m_body, other.m_storedLength);
        m_storedLength = other.m_storedLength;
        m_textLength = other.m_textLength;
    }
}

void RTTIPrototype::SetBase(RTTIPrototype* base)
{
    if (IsInChainOf(base))
        base = nullptr; // a base chain through this prototype would never end
    if (base != nullptr)
        base->AddRef();
    if (m_base != nullptr)
        m_base->Release();
    m_base = base;
    // With its own class cleared, even for a null base, FindClass falls through to the class of
    // the new base chain.
    m_objectClass = nullptr;
}

const RTTIType* RTTIPrototype::FindClass() const
{
    // The nearest class wins: one set on this prototype hides those of its bases.
    for (const RTTIPrototype* p = this; p != nullptr; p = p->m_base)
        if (p->m_objectClass != nullptr)
            return p->m_objectClass;
    return nullptr;
}

// The name lives in the own type, which Register creates, so it is empty before registration.
Name RTTIPrototype::GetPrototypeName() const
{
    return m_ownType != nullptr ? m_ownType->GetName() : Name();
}

void RTTIPrototype::SetBodyText(const char* text, u32 length, bool allowCompression)
{
    // Works on a copy, because compacting edits the string in place. A text that compacts to
    // nothing leaves the prototype without a body.
    String compact(MemoryTag::Prototype);
    if (length > 0)
        compact.Assign(text, s32(length));
    PrototypeParser::CompactText(compact);
    if (!compact.IsEmpty() && compact.CStr()[compact.Length() - 1] != ';')
        compact.Append(";");
    FreeBody();
    const u32 textLength = u32(compact.Length());
    if (textLength == 0)
        return;

    if (allowCompression && textLength >= 64)
    {
        // compressBound gives zlib's worst case, so compress cannot run out of room. The block
        // keeps that size; m_storedLength records only the part in use.
        uLongf packedLength = compressBound(textLength);
        char* packed = static_cast<char*>(Memory::Alloc(u32(packedLength), MemoryTag::Prototype));
        // The required saving also keeps the stored length below the text length, and that
        // difference is the sole mark of a compressed body. A text of 100 characters is kept
        // packed at 92 bytes but stored plain when it packs to 93.
        if (compress(reinterpret_cast<Bytef*>(packed), &packedLength, reinterpret_cast<const Bytef*>(compact.CStr()),
                     textLength) == Z_OK &&
            packedLength + 8 <= textLength)
        {
            m_body = packed;
            m_storedLength = u32(packedLength);
            m_textLength = textLength;
            return;
        }
        Memory::Free(packed);
    }
    m_body = static_cast<char*>(Memory::Alloc(textLength, MemoryTag::Prototype));
    std::memcpy(m_body, compact.CStr(), textLength);
    m_storedLength = textLength;
    m_textLength = textLength;
}

void RTTIPrototype::GetBodyText(String& out) const
{
    out.Free();
    if (m_textLength == 0)
        return;
    if (m_storedLength == m_textLength)
    {
        // The stored body has no terminating zero, so its length must be passed along.
        out.Assign(m_body, s32(m_textLength));
        return;
    }
    Array<char> text(MemoryTag::Prototype);
    text.Resize(m_textLength);
    uLongf length = m_textLength;
    if (uncompress(reinterpret_cast<Bytef*>(text.Data()), &length, reinterpret_cast<const Bytef*>(m_body),
                   m_storedLength) != Z_OK ||
        length != m_textLength)
    {
        // The output was emptied at the start and stays so; ApplyValues takes an empty text with a
        // nonzero stored text length as a failure.
        Log::Get().Printf(kLogDefault, kLogError, "Prototype '%s': stored body does not decompress",
                          GetPrototypeName().Text());
        return;
    }
    out.Assign(text.Data(), s32(length));
}

RTTIPrototype* RTTIPrototype::FindByName(const char* name)
{
    return FindByName(Name::Intern(name, Name::LookUp));
}

RTTIPrototype* RTTIPrototype::FindByName(const Name& name)
{
    if (name.IsEmpty())
        return nullptr;
    PrototypeTable& table = Table();
    std::lock_guard guard(table.lock);
    RTTIPrototype* const* found = table.table.Find(name);
    // Null covers both a name never entered and one whose entry was cleared. The lock ends here,
    // so a caller that keeps the pointer adds its own reference, as ReadReference and
    // AssignReference do.
    return found != nullptr ? *found : nullptr;
}

bool RTTIPrototype::DerivesFrom(const Name& name, const Name& wanted)
{
    // Equal names answer true even when no such prototype is registered.
    if (name == wanted)
        return true;
    const RTTIPrototype* prototype = FindByName(name);
    for (const RTTIPrototype* base = prototype != nullptr ? prototype->GetBase() : nullptr; base != nullptr;
         base = base->GetBase())
        if (base->GetPrototypeName() == wanted)
            return true;
    return false;
}

void RTTIPrototype::Register(const char* name, RTTIPrototype* prototype)
{
    const Name interned = Name::Intern(name);
    const RTTIType* parent = nullptr;
    // The parent is the type of the nearest base that has one, so anonymous bases are skipped: for
    // C on an anonymous B on a registered A, it is A's type. Only without such a base do the
    // object classes count, the prototype's own before an inherited one.
    for (const RTTIPrototype* p = prototype->m_base; p != nullptr && parent == nullptr; p = p->m_base)
        parent = p->m_ownType;
    if (parent == nullptr)
        parent = prototype->m_objectClass;
    if (parent == nullptr && prototype->m_base != nullptr)
        parent = prototype->m_base->FindClass();
    if (parent == nullptr)
        parent = AbstractPrototypeBase::StaticType();

    // Taken before the swap: when a prototype is registered again under its own name, it is also
    // the one replaced, and releasing it first could destroy it.
    prototype->AddRef();
    RTTIPrototype* replaced = nullptr;
    {
        PrototypeTable& table = Table();
        std::lock_guard guard(table.lock);
        RTTIPrototype** slot = table.table.Find(interned);
        if (slot != nullptr)
        {
            replaced = *slot;
            *slot = prototype;
        }
        else
        {
            table.table.Set(interned, prototype);
        }
    }
    if (replaced != nullptr)
        replaced->Release();

    // Decided once, at registration: both the prototype's flag and the parent type must be
    // concrete. A later SetConcrete changes what ApplyChain answers but not this type.
    const bool concrete = prototype->m_concrete && !parent->IsAbstract();
    if (prototype->m_ownType != nullptr)
    {
        // The old type goes before the new one is built, so two types of this prototype never
        // exist side by side.
        prototype->m_ownType->~RTTIType();
        Memory::Free(prototype->m_ownType);
    }
    void* block = Memory::Alloc(sizeof(RTTIType), MemoryTag::Prototype);
    // The attributes function and instance size are borrowed from the parent, since a prototype
    // adds values to an object but no members.
    prototype->m_ownType =
        new (block) RTTIType(MemoryTag::Prototype, interned, parent, nullptr, nullptr,
                             concrete ? &CreateNothing : nullptr, parent->GetAttributesFunction(), nullptr,
                             parent->GetInstanceSize());
}

// The entry is cleared only if it still holds this very prototype. One that was replaced under its
// name has already lost the table's reference in Register, and releasing it here would drop a
// reference somebody else owns. The own type lasts until the prototype is destroyed.
void RTTIPrototype::Unregister(RTTIPrototype* prototype)
{
    const Name name = prototype->GetPrototypeName();
    bool held = false;
    {
        PrototypeTable& table = Table();
        std::lock_guard guard(table.lock);
        RTTIPrototype** slot = table.table.Find(name);
        if (slot != nullptr && *slot == prototype)
        {
            *slot = nullptr;
            held = true;
        }
    }
    if (held)
        prototype->Release();
}

void RTTIPrototype::UnregisterAll()
{
    // Takes over the table's references, so that they can be dropped once the lock is gone.
    Array<RTTIPrototype*> held(MemoryTag::Prototype);
    {
        PrototypeTable& table = Table();
        std::lock_guard guard(table.lock);
        for (auto& entry : table.table)
        {
            if (entry.value != nullptr)
                held.Add(entry.value);
            entry.value = nullptr;
        }
        table.table.Clear();
    }
    for (RTTIPrototype* prototype : held)
        prototype->Release();
}

// Appends to the array without emptying it, and skips entries of removed prototypes.
void RTTIPrototype::GetNames(Array<Name>& out)
{
    PrototypeTable& table = Table();
    std::lock_guard guard(table.lock);
    for (const auto& entry : table.table)
        if (entry.value != nullptr)
            out.Add(entry.key);
}

const RTTIType* RTTIPrototype::GetDefaultClass()
{
    return s_defaultClass != nullptr ? s_defaultClass : StaticType();
}

void RTTIPrototype::SetDefaultClass(const RTTIType* type)
{
    s_defaultClass = type;
}

void RTTIPrototype::SetRequireFunction(RequireFunction require)
{
    s_require = require;
}

RTTIPrototype::RequireFunction RTTIPrototype::GetRequireFunction()
{
    return s_require;
}

bool RTTIPrototype::ParseText(u32 length, Array<RTTIPrototype*>& defined, const char* text, bool allowRedefine,
                              const char* fileName)
{
    TextInputDataStream stream(text, int(length));
    stream.SetSourceName(fileName);
    PrototypeParser parser(stream, fileName, allowRedefine, s_require);
    return parser.ParseFile(defined);
}

bool RTTIPrototype::ApplyChain(RTTIObject* object, RTTIPrototype* leaf, ObjectList& created)
{
    // An outermost call starts a new budget; nested ones share it, so repeated application at many
    // levels adds up.
    if (t_applyDepth == 0)
        t_applications = 0;
    for (u32 i = 0; i < t_applyDepth; ++i)
    {
        if (t_applying[i] == this)
        {
            Log::Get().Printf(kLogDefault, kLogError, "Prototype '%s' is applied inside its own application",
                              GetPrototypeName().Text());
            return false;
        }
    }
    if (t_applyDepth >= kMaxApplyDepth || ++t_applications > kMaxApplications)
    {
        Log::Get().Printf(kLogDefault, kLogError, "Prototype '%s' applies prototypes more than %u deep or %u times",
                          GetPrototypeName().Text(), kMaxApplyDepth, kMaxApplications);
        return false;
    }
    // Both refusals return before this push, so each push is matched by the one decrement below.
    t_applying[t_applyDepth++] = this;
    // Every step saves the flag. If the leaf is concrete and a base's body clears the flag, the
    // step of that base sets it back to true; a change made by the leaf's own body stays.
    const bool leafConcrete = leaf->m_concrete;
    bool result = true;
    if (m_base != nullptr)
        result = m_base->ApplyChain(object, leaf, created);
    // ApplyValues stands left of the && so that it runs even when the base chain failed; swapping
    // the operands would skip this body.
    result = ApplyValues(object, leaf, created) && result;
    --t_applyDepth;
    if (this != leaf)
    {
        leaf->m_concrete = leafConcrete; // an Override of a base may have changed it
        return result;
    }
    // Read after the leaf's own values ran, so a flag changed by its body counts. A leaf that is
    // not concrete is refused only after everything was applied, and Instantiate then destroys the
    // created objects.
    return m_concrete ? result : false;
}

bool RTTIPrototype::ApplyValues(RTTIObject* object, RTTIPrototype* leaf, ObjectList& created)
{
    // Having no body is a success: such a prototype merely passes on its base's recipe.
    if (m_textLength == 0)
        return true;
    String body(MemoryTag::Prototype);
    GetBodyText(body);
    if (body.IsEmpty())
        return false;
    TextInputDataStream stream(body.CStr(), int(body.Length()));
    PrototypeParser parser(stream, nullptr, false, s_require);
    parser.PushPrototype(this);
    return parser.ApplyBody(object, leaf, created);
}

bool RTTIPrototype::Instantiate(RTTIObject* object, bool place, const vec3& position, const quat& rotation,
                                float scale)
{
    RTTIObject* room[20];
    ObjectList created(room, 20, MemoryTag::Container);
    BeginApply(object, created);
    // Objects that BeginApply put in the list are not the chain's to destroy. If it adds two and
    // the chain three before failing, the two front entries are taken out and the last three
    // deleted; this relies on RemoveAt keeping the order.
    const u32 before = created.Count();
    if (ApplyChain(object, this, created))
    {
        // Placing comes before FinishApply, and OnApplied runs last, on an object that is
        // complete.
        if (place)
            Place(object, created, position, rotation, scale);
        FinishApply(object, created);
        OnApplied(object);
        return true;
    }
    for (u32 i = 0; i < before; ++i)
        created.RemoveAt(0);
    // Null is passed for the object because it belongs to the caller, who gets it back partly
    // filled.
    DestroyInstance(nullptr, created);
    return false;
}

bool RTTIPrototype::InstantiateUnplaced(RTTIObject* object)
{
    // The position, identity rotation and unit scale only fill the parameters; with placing off,
    // Instantiate here never uses them.
    return Instantiate(object, false, vec3(), quat(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
}

// An empty hook for derived prototypes. What it adds to the list survives a failed application.
void RTTIPrototype::BeginApply(RTTIObject*, ObjectList&)
{
}

void RTTIPrototype::OnApplied(RTTIObject*)
{
}

// The object must not be in the list as well, or it would be deleted twice. Freeing the list
// leaves the caller no dangling pointers in it.
void RTTIPrototype::DestroyInstance(RTTIObject* object, ObjectList& created)
{
    delete object;
    for (RTTIObject* made : created)
        delete made;
    created.Free();
}

void RTTIPrototype::OnOverrideValue(Object*, const Attribute*)
{
}

void RTTIPrototype::FinishApply(RTTIObject*, ObjectList&)
{
}

// Placing has no effect here; a derived prototype whose objects have a position overrides it.
void RTTIPrototype::Place(RTTIObject*, ObjectList&, const vec3&, const quat&, float)
{
}

// The prototype must not be null; the attribute's Write handles null before calling.
void RTTIPrototype::WriteReference(OutputDataStream& stream, const RTTIPrototype* prototype)
{
    if (prototype->m_ownType != nullptr)
    {
        stream.WriteName(prototype->m_ownType->GetName());
        return;
    }
    stream.WriteRaw("Prototype", -1);
    if (prototype->m_base != nullptr)
    {
        stream.WriteRaw(" : ", -1);
        stream.WriteRaw(prototype->m_base->GetPrototypeName().Text(), -1);
    }
    String body(MemoryTag::Prototype);
    prototype->GetBodyText(body);
    stream.WriteRaw(body.CStr(), int(body.Length()));
}

// The slot's old pointer is overwritten without a release, so the caller drops its reference
// first, as the attribute's Read does.
void RTTIPrototype::ReadReference(InputDataStream& stream, RTTIPrototype*& slot)
{
    slot = nullptr;
    Name identifier;
    stream.ReadIdentifier(identifier);
    if (std::strcmp(identifier.Text(), "Prototype") == 0)
    {
        PrototypeParser parser(stream, nullptr, false, s_require);
        slot = parser.ParseAnonymous();
        return;
    }
    if (!stream.AtEnd())
        (void)stream.ReadNull();
    RTTIPrototype* found = FindByName(identifier);
    if (found != nullptr)
    {
        // FindByName takes no reference, but the slot owns one.
        found->AddRef();
        slot = found;
    }
}

// The compiled form is a single Name, which an anonymous prototype does not have. Whether the name
// is registered is not checked here; AssignReference looks it up at each application.
bool RTTIPrototype::CompileReference(CompiledWords& words, InputDataStream& stream)
{
    Name identifier;
    stream.ReadIdentifier(identifier);
    if (std::strcmp(identifier.Text(), "Prototype") == 0)
    {
        stream.ReportError(String("anonymous inline prototype is not allowed here"));
        return false;
    }
    if (!stream.AtEnd())
        (void)stream.ReadNull();
    AttributeValueDetail::AppendHolder(words, identifier);
    return true;
}

void RTTIPrototype::AssignReference(CompiledCursor& cursor, RTTIPrototype*& slot, const uptr* words)
{
    // Steps over the one word that CompileReference appended; the two must agree, or the values
    // after it would be read from the wrong place.
    cursor.words += 1;
    // If the name leads back to the same prototype, the table's own reference keeps it alive
    // across this release.
    if (slot != nullptr)
        slot->Release();
    slot = FindByName(AttributeValueDetail::HolderValue<Name>(words[0]));
    if (slot != nullptr)
        slot->AddRef();
}

int RTTIPrototype::LuaGetPrototypeNames(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    Array<Name> names(MemoryTag::Container);
    GetNames(names);
    lua_createtable(state, int(names.Count()), 0);
    for (u32 i = 0; i < names.Count(); ++i)
    {
        lua_pushstring(state, names[i].Text());
        // Lua sequences start at 1, so names[0] goes to index 1.
        lua_rawseti(state, -2, int(i + 1));
    }
    names.Free(); // before returning to Lua: nothing with a destructor may outlive a Lua error
    return 1;
}
