#pragma once

class RenderContext;

// A recorded frame of Flash drawing, handed from the thread that displays the movies to the
// render thread. Reference counted: the creator holds the first reference; the last release
// deletes it.
class FlashRenderSnapshot
{
public:
    virtual ~FlashRenderSnapshot() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Plays the frame; true when at least one draw was issued. A second call draws nothing.
    virtual bool Render(RenderContext* context) = 0;
};
