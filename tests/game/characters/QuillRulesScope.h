#pragma once

#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"

// A game session with the game's rules, the current session while the scope lives.
class QuillRulesScope final : public GameSession
{
public:
    QuillRulesScope()
    {
        QuillRules::RegisterTypes();
        CreateRulesObject();
        GameSession::SetCurrent(this);
    }
    ~QuillRulesScope() override
    {
        GameSession::SetCurrent(nullptr);
        DestroyRules();
    }
    QuillRulesScope(const QuillRulesScope&) = delete;
    QuillRulesScope& operator=(const QuillRulesScope&) = delete;

    RTTIObject* CreateRules() override { return new QuillRules(); }
};
