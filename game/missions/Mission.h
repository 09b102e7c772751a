#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

class Domain;
struct lua_State;

// One node of the mission tree: a named mission with its children, the domain that owns what it
// spawns and the script object of its class. A mission's script class is "Missions." followed by
// its name with "/" turned into "."; the script object finds the mission again through its field
// "cpp". The parent owns its children. Main thread only.
class Mission : public RTTIObject
{
    QUILL_RTTI(Mission)
public:
    Mission();
    ~Mission() override;
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    // Takes ownership of the child (null does nothing).
    void AddChild(Mission* child);
    // Deletes the child. A child removed while this mission walks its children is skipped by the
    // walk and deleted after it.
    void RemoveChild(Mission* child);
    const Array<Mission*>& GetChildren() const { return m_children; }
    Mission* GetParent() const { return m_parent; }
    // This mission or the first of that name below it.
    Mission* Find(const Name& name);

    // Ticks the children, then calls the script object's "Tick" with dt.
    void Tick(float dt);

    const Name& GetName() const { return m_name; }
    void SetName(const Name& name) { m_name = name; }
    // The domain is owned: it is destroyed with the mission.
    Domain* GetDomain() const { return m_domain; }
    void SetDomain(Domain* domain);
    // "Missions.<name>" with every "/" of the name turned into ".".
    String GetScriptClassPath() const;

    // Makes the script object: "Classlib_CreateInstanceOf" with the class path, then the object's
    // field "cpp" set to this mission; false (no script object) when the class does not exist.
    bool BindScript(lua_State* state);
    // Binds to an existing script table (a registry reference the mission takes over).
    void RebindScript(lua_State* state, s32 tableReference);
    s32 GetScriptRef() const { return m_scriptRef; }
    bool HasScript() const { return m_scriptRef >= 0; }

    // The tree below this mission is its "Children" attribute (only missions are read); after a
    // read the children get their parent.
    void ReadExtra(InputDataStream& stream) override;

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterTypes();

private:
    void ReleaseScript();
    void DeleteRemovedChildren();

    Name m_name;
    Mission* m_parent = nullptr;
    Array<Mission*> m_children;
    Domain* m_domain = nullptr;
    lua_State* m_scriptState = nullptr;
    s32 m_scriptRef = -1;
    // The method name "Tick" held in the registry, so the step's call need not intern it.
    s32 m_tickKeyRef = -1;
    u32 m_walking = 0;
    bool m_childRemoved = false;
};
