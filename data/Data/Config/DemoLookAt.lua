-- A demo session (demoSession = "Data/Config/DemoLookAt.lua") that has the player look at the
-- talker from the main world's tick 300 (five seconds in at 60 steps a second) and look ahead
-- again from tick 720, through game.LookAt. It does not quit.

local session = { step = 0 }

function session.Update(dt, tick)
    local player = game.GetLocalPlayer()
    local talker = rtti.GetEntityNamed("Talker")
    if player == nil or talker == nil then
        return
    end
    if session.step == 0 and tick >= 300 then
        session.step = 1
        game.LookAt(player, talker)
        print("demo look-at: the player looks at the talker")
    elseif session.step == 1 and tick >= 720 then
        session.step = 2
        game.LookAt(player, nil)
        print("demo look-at: the player looks ahead")
    end
end

DemoSession = session
