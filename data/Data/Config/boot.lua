-- The first script the engine runs once its Lua state exists. The scripts it names here are
-- preloaded with it.

require_list = {
    "Data/Config/input.lua",
}

print("boot.lua: running on " .. tostring(PLATFORM))
