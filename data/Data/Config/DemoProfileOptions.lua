-- A demo session (demoSession = "Data/Config/DemoProfileOptions.lua"): after a second of play it
-- prints the languages the string tables offer and the text of the system message kLC_UI_OK
-- (105); a player whose options do not hold a music volume of 0.5 yet sets it and saves the
-- options, one whose options hold it says so and changes nothing (in demo mode the options are set, not saved);
-- then it quits.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 1, function()
        print("languages: " .. table.concat({ game.GetLanguages() }, " "))
        print("system text: " .. game.GetSystemLineString(105))
        if profile.GetMusicVolume() == 0.5 then
            print("options: music volume 0.5 kept")
        else
            profile.SetMusicVolume(0.5)
            if profile.SaveOptions() then
                print("options: music volume 0.5 saved")
            else
                print("options: music volume 0.5 set for this run only (nothing is stored)")
            end
        end
        app.RequestExitGame()
    end },
})
