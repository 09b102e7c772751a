-- The first script the engine runs once its Lua state exists. The scripts it names here are
-- preloaded with it.

require_list = {
    "Data/Config/input.lua",
}

-- The class library and the missions' classes, which the game's rules make their missions from.
local game_scripts = {
    "Data/Script/Classlib.lua",
    "Data/Script/Missions/GameMission.lua",
    "Data/Script/Missions/Demo/Lantern.lua",
    "Data/Script/Battle/BattleManager.lua",
    "Data/Script/QuillGame.lua",
}
local loaded = 0
for _, path in ipairs(game_scripts) do
    local chunk, message = loadfile(path)
    if chunk then
        chunk()
        loaded = loaded + 1
    else
        print("boot.lua: " .. tostring(message))
    end
end

print("boot.lua: " .. loaded .. " of " .. #game_scripts .. " game scripts loaded")
