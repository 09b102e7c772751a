-- Script objects of reflected engine objects.
--
-- The engine calls `static_init` once with the reflected-object tag (a light userdata), then
-- `new` once per object it hands to scripts, with the object's address as a light userdata,
-- and keeps the returned script object. Field [1] of a script object is the tag, field [2] the
-- address; the engine sets [2] to false when the object is destroyed, so scripts that kept the
-- script object can tell. Methods look up the object's class methods through rtti.GetLuaMethods
-- when that library exists.

local Glue = {}

local tag = nil

local ScriptObject = {}

-- True while the engine object behind the script object exists.
function ScriptObject:IsValid()
    return rawget(self, 2) ~= false
end

-- The object's address (a light userdata), or nil once the object is gone.
function ScriptObject:GetPointer()
    local address = rawget(self, 2)
    if address == false then
        return nil
    end
    return address
end

local methodCache = {}

local function MethodsOf(self)
    if rtti == nil or rtti.GetClassName == nil or rawget(self, 2) == false then
        return nil
    end
    local className = rtti.GetClassName(self)
    if className == nil then
        return nil
    end
    local methods = methodCache[className]
    if methods == nil then
        methods = (rtti.GetLuaMethods and rtti.GetLuaMethods(className)) or {}
        methodCache[className] = methods
    end
    return methods
end

ScriptObject.__index = function(self, key)
    local own = ScriptObject[key]
    if own ~= nil then
        return own
    end
    local methods = MethodsOf(self)
    if methods ~= nil then
        return methods[key]
    end
    return nil
end

function Glue.static_init(engineTag)
    tag = engineTag
end

function Glue.new(address)
    if type(address) ~= "userdata" then
        return nil
    end
    return setmetatable({ tag, address }, ScriptObject)
end

function Glue.tag()
    return tag
end

return Glue
