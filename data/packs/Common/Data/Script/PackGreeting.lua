-- A script of the Common pack: it starts with a UTF-8 byte-order mark.
local where = "the Common pack"
return where, function() error("stopped in " .. where) end
