-- The demo's class library: a mission's script class is the table at its dotted path under the
-- globals ("Missions.GameMission"), and an instance is a table that reads its class for what it
-- lacks.

function Classlib_CreateInstanceOf(path)
    local class = _G
    for part in string.gmatch(path, "[^.]+") do
        if type(class) ~= "table" then
            return nil
        end
        class = class[part]
    end
    if type(class) ~= "table" then
        return nil
    end
    return setmetatable({}, { __index = class })
end
