-- A demo session (demoSession = "Data/Config/DemoCutscenes.lua") for the scripted cutscenes: it
-- skips the opening cutscene, plays "Cutscenes/Scripted" with the player bound as its "Hero" and
-- its origin set, and once that cutscene and the one it chains to have ended it reports what they
-- did, runs a preview paused at 1 s (whose Lua line the fast-forward passes over), then a preview
-- that plays, which the rules tell the game manager's script of, and quits.

local preview = [[
Cutscene
{
    Name = DemoPreview;
    Timeline = CutsceneTimeline
    {
        Commands =
        [
            CcLuaCommand { StartTime = 0.5; LuaCommand = "print('demo cutscenes: fast-forwarded line')"; },
            CcNullCommand { StartTime = 2.0; }
        ];
    };
};
]]

local played = [[
Cutscene
{
    Name = DemoPlayedPreview;
    Timeline = CutsceneTimeline
    {
        Commands =
        [
            CcNullCommand { StartTime = 0.5; }
        ];
    };
};
]]

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({}, DemoPrintSteps("demo cutscenes"))
local Enter = session.Enter

-- The previews the rules have told the game manager of.
local previewsTold = {}
function GameManager_OnCutscenePreview(name)
    previewsTold[#previewsTold + 1] = tostring(name)
end

-- The player's entity, which the rules name after its prototype.
local function FindPlayer()
    for _, entity in rtti.IterEntities() do
        if string.find(rtti.GetName(entity), "^QuillPlayer") then
            return entity
        end
    end
end

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped")
    elseif session.step == "intro skipped" and waited > 1 then
        local ref = cutscenes.LoadAndPauseCutscene("Cutscenes/Scripted")
        local player = FindPlayer()
        cutscenes.AddNamedEntity(ref, "Hero", player)
        cutscenes.SetOriginPosition(ref, 0, 0, 0)
        print("demo cutscenes: lantern exists " .. tostring(rtti.GetEntityNamed("LanternA") ~= nil)
            .. ", hero bound " .. tostring(cutscenes.GetEntityByName(ref, "Hero") ~= nil))
        cutscenes.PlayCutscene(ref)
        Enter("scripted playing")
    elseif session.step == "scripted playing" and cutscenes.HasCutsceneBeenViewed("Cutscenes/Chained") then
        print("demo cutscenes: viewed " .. tostring(cutscenes.HasCutsceneBeenViewed("Cutscenes/Scripted")) .. " "
            .. tostring(cutscenes.HasCutsceneBeenViewed("Cutscenes/Chained")))
        print("demo cutscenes: lantern exists " .. tostring(rtti.GetEntityNamed("LanternA") ~= nil))
        local ref = debug.PreviewCutsceneAndPauseAtTime(preview, 1.0)
        print("demo cutscenes: preview paused " .. tostring(ref ~= nil and not cutscenes.IsPlaying(ref)))
        debug.RunCutsceneString(played)
        print("demo cutscenes: previews told [" .. table.concat(previewsTold, ", ") .. "]")
        Enter("previewed")
    elseif session.step == "previewed" and waited > 1 then
        session.Quit("done")
    elseif session.step ~= "done" and session.time > 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
