-- Timed steps for the demo sessions: DemoSteps(steps) answers a session whose Update runs each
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
