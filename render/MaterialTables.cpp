/*
 * Copies, replaces and frees the attribute modifiers a sorted table holds per material. Each
 * modifier keeps a single owner: assignment clones, Set deletes what it displaces, and Clear
 * deletes whatever is left.
 */
#include "render/MaterialTables.h"

#include "reflection/AttributeModifier.h"

MaterialModifierTable::MaterialModifierTable(const MaterialModifierTable& other)
{
    *this = other;
}

MaterialModifierTable& MaterialModifierTable::operator=(const MaterialModifierTable& other)
{
    // Clear would otherwise delete the very modifiers about to be cloned.
    if (this == &other)
        return *this;
    Clear();
    for (const Entries::Item& entry : other.m_entries)
    {
        Array<AttributeModifier*> copies(MemoryTag::SceneGraph);
        copies.Reserve(entry.second.Count());
        for (const AttributeModifier* modifier : entry.second)
            if (modifier)
                if (AttributeModifier* copy = CloneModifier(*modifier))
                    copies.Add(copy);
        m_entries.Set(entry.first, copies);
    }
    return *this;
}

void MaterialModifierTable::Set(const RsRef<Material>& material, const Array<AttributeModifier*>& modifiers)
{
    // A modifier found in both the old and the new array stays alive, since the entry goes on
    // using it.
    if (Array<AttributeModifier*>* held = m_entries.Find(material))
        for (AttributeModifier* modifier : *held)
            if (modifiers.Find(modifier) < 0)
                delete modifier;
    m_entries.Set(material, modifiers);
}

void MaterialModifierTable::Clear()
{
    for (Entries::Item& entry : m_entries)
        for (AttributeModifier* modifier : entry.second)
            delete modifier;
    m_entries.Items().Resize(0);
}

AttributeModifier* MaterialModifierTable::CloneModifier(const AttributeModifier& modifier)
{
    // Creating by runtime type keeps the derived class. When no instance can be made the answer is
    // null, and the assignment leaves that modifier out.
    const RTTIType* type = modifier.GetType();
    RTTIObject* object = type ? type->CreateInstance() : nullptr;
    if (!object)
        return nullptr;
    auto* copy = static_cast<AttributeModifier*>(object);
    (void)RTTIObject::CopyAttributes(modifier, *copy);
    copy->Weight = modifier.Weight;
    copy->Enabled = modifier.Enabled;
    return copy;
}
