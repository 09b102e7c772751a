-- Helpers of the demo sessions. DemoSteps(steps) answers a session whose Update runs each
-- step's action once, in the frame in which the session's time passes the step's second.

function DemoSteps(steps)
    local session = { time = 0 }
    function session.Update(dt)
        local before = session.time
        session.time = before + dt
        for _, step in ipairs(steps) do
            if before < step[1] and session.time >= step[1] then
                step[2]()
            end
        end
    end
    return session
end

-- DemoStepper(fields, describe, first) answers a session that moves through named steps, with the
-- session's own fields: session.step (first, else "intro"), session.time (the session's clock, which
-- its Update keeps) and the time its step began. session.Enter(step) moves on to a step from now and
-- calls describe(step, session) (to print it, say); session.Waited() answers the seconds since the step
-- began; session.Quit(step) enters a last step and asks the application to quit.
--
-- session.SkipIntro() skips the opening cutscene and answers true in the update whose skip ended it.
-- The cutscene starts once the level's black screen has cleared, later on a loaded machine, and until
-- it has begun to play in cutscene mode a skip only starts it: so it skips on each update while the
-- cutscene is up, once the step has lasted two seconds.
function DemoStepper(fields, describe, first)
    local session = fields or {}
    session.time = session.time or 0
    session.step = first or "intro"
    session.since = session.time
    function session.Enter(step)
        session.step = step
        session.since = session.time
        if describe then
            describe(step, session)
        end
    end
    function session.Waited()
        return session.time - session.since
    end
    function session.Quit(step)
        session.Enter(step)
        app.RequestExitGame()
    end
    function session.SkipIntro()
        if session.Waited() <= 2 or not cutscenes.IsCutscenePlaying() then
            return false
        end
        cutscenes.SkipAllCutscenes()
        return not cutscenes.IsCutscenePlaying()
    end
    return session
end

-- A describe of DemoStepper that prints each step after the session's name ("demo day: evening").
function DemoPrintSteps(name)
    return function(step)
        print(name .. ": " .. step)
    end
end
