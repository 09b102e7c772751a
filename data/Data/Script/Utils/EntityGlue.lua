-- Script objects of entities, and component proxies.
--
-- The engine calls `static_init` once with the entity tag and the component tag (light
-- userdata), then `new` once per entity it hands to scripts, with the entity's address, and
-- `static_shutdown` before the state closes. An
-- entity's script object holds the entity tag in [1] and the address in [2] (false once the
-- entity is destroyed). A component proxy holds the component tag in [1], the entity's script
-- object in [2] and the component's class name in [3]; the engine resolves it to the entity's
-- component of that class.

local Glue = {}

local entityTag = nil
local componentTag = nil

local Entity = {}
local Component = {}

local function Forward(name)
    return function(self, ...)
        return rtti[name](self, ...)
    end
end

-- Entity methods call the "rtti" library with the entity first.
for _, name in ipairs({ "GetName", "SetName", "GetClassName", "IsA", "GetAttribute", "SetAttribute",
                        "AddComponent", "RemoveComponent", "HasComponent", "GetComponent" }) do
    Entity[name] = Forward(name)
end

function Entity:IsValid()
    return rawget(self, 2) ~= false
end

function Entity:Destroy()
    rtti.DestroyEntity(self)
end

-- A proxy naming this entity's component of a class, whether or not it exists yet.
function Entity:Component(className)
    return setmetatable({ componentTag, self, className }, Component)
end

Entity.__index = Entity

function Component:IsValid()
    return rawget(self, 2):IsValid() and rtti.HasComponent(rawget(self, 2), rawget(self, 3))
end

function Component:GetEntity()
    return rawget(self, 2)
end

Component.__index = function(self, key)
    local own = Component[key]
    if own ~= nil then
        return own
    end
    if rtti ~= nil and rtti.GetLuaMethods ~= nil then
        local methods = rtti.GetLuaMethods(rawget(self, 3))
        if methods ~= nil then
            return methods[key]
        end
    end
    return nil
end

function Glue.static_init(engineEntityTag, engineComponentTag)
    entityTag = engineEntityTag
    componentTag = engineComponentTag
end

function Glue.static_shutdown()
    entityTag = nil
    componentTag = nil
end

function Glue.new(address)
    if type(address) ~= "userdata" then
        return nil
    end
    return setmetatable({ entityTag, address }, Entity)
end

return Glue
