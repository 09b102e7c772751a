#pragma once

#include "render/SceneGraph.h"
#include "render/SceneView.h"

// What the renderer asks of the later subsystems in the program: the camera a frame is drawn
// from (the camera manager's cutscene camera while cutscenes hold it, else the first player's top
// camera) and which components are skeletons. Main thread, while a frame is built.
class ProgramRenderServices final : public IRenderServices
{
public:
    const RenderCamera* GetActiveCamera() override;
    bool IsSkeleton(const Component* component) override;

private:
    RenderCamera m_camera;
};
