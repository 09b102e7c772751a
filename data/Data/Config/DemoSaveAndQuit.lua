-- A demo session (demoSession = "Data/Config/DemoSaveAndQuit.lua"): once the game has played two
-- and a half seconds of its own time (150 ticks of the main world, however slowly the build runs
-- them) it writes the autosave and, in the same frame, asks the application to quit; the save is
-- on disk before the game ends.

local kSaveTick = 150
local saved = false

DemoSession = {}
function DemoSession.Update(dt, tick)
    if not saved and tick >= kSaveTick then
        saved = true
        app.WriteHRSave()
        app.RequestExitGame()
    end
end
