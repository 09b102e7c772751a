-- Script-side wrappers of reflected engine objects.
--
-- The engine calls `static_init` once with a marker light userdata, then `new` once per object
-- it hands to scripts, with the object's address as a light userdata, and keeps the returned
-- wrapper in the registry. Key 1 of a wrapper holds the address; key 2 says whether the object
-- is alive: the engine sets it to false when the object is destroyed, so scripts that kept the
-- wrapper can tell.

local Glue = {}

local marker = nil

local Wrapper = {}
Wrapper.__index = Wrapper

-- True while the engine object behind the wrapper exists.
function Wrapper:IsValid()
    return rawget(self, 2) == true
end

-- The object's address (a light userdata), or nil once the object is gone.
function Wrapper:GetPointer()
    if rawget(self, 2) == true then
        return rawget(self, 1)
    end
    return nil
end

function Glue.static_init(engineMarker)
    marker = engineMarker
end

function Glue.new(pointer)
    if type(pointer) ~= "userdata" then
        return nil
    end
    return setmetatable({ pointer, true }, Wrapper)
end

function Glue.marker()
    return marker
end

return Glue
