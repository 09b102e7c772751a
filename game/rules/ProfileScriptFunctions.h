#pragma once

// The "profile" script library: the front end's and options screens' view of the active profile
// (options, save state, chapters, sign-in and party, the leaderboard request).
namespace ProfileScriptFunctions
{
void Register();
} // namespace ProfileScriptFunctions
