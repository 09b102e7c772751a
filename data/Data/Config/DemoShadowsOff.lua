-- A demo session (demoSession = "Data/Config/DemoShadowsOff.lua"): after two seconds of play the
-- player switches both the shadows and the ambient occlusion off in the options and applies them;
-- the world is drawn for two more seconds, then the session quits.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 2, function()
        profile.EnableShadows(false)
        profile.EnableSSAO(false)
        profile.SaveOptions()
        print("demo shadows off: applied")
    end },
    { 4, function()
        print("demo shadows off: exit")
        app.RequestExitGame()
    end },
})
