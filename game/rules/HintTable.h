#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Types.h"

// One gameplay hint of the rules: whether scripts allow it, whether it shows now and whether it
// asks to show once. The heads-up display reads the flags.
struct Hint
{
    Name name;
    u8 enabled = 0;
    u8 showing = 0;
    u8 activateOnce = 0;
};

// The rules' gameplay hints: owned records in an array, found by name. Main thread only.
class HintTable
{
public:
    HintTable();
    ~HintTable();
    HintTable(const HintTable&) = delete;
    HintTable& operator=(const HintTable&) = delete;

    // The record of the name, made (all flags clear) when new.
    Hint* Add(const Name& name);
    Hint* Find(const Name& name) const;
    u32 Count() const { return m_hints.Count(); }
    Hint* Get(u32 index) const { return m_hints[index]; }

    // The flag changes the "game" script functions ask for; a name without a record changes nothing.
    void Enable(const Name& name);
    void Disable(const Name& name);
    void ActivateOnce(const Name& name);
    void DisableAll();

    // EnableHint, DisableHint, ActivateHintOnce and DisableAllHints of the "game" library, acting on
    // the current rules' table; once.
    static void RegisterScriptFunctions();

private:
    Array<Hint*> m_hints;
    HashTable<Name, Hint*> m_byName;
};
