#pragma once

#include "reflection/RsRef.h"
#include "sim/Component.h"

class CoRenderMesh;
class DUIMovie;
class DUIMovieInstance;
class Material;

// A Flash movie shown on one material of its entity's mesh (a screen inside a level). The movie is
// requested when the component is attached; once the mesh is ready the component opens the movie
// and registers the mesh with the renderer's Flash texture registry, which puts the movie's slot
// texture into the material's DiffuseTexture while the mesh is in view. Simulation thread.
class CoFlashTexture final : public Component
{
    QUILL_RTTI(CoFlashTexture)
public:
    CoFlashTexture() = default;
    ~CoFlashTexture() override;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    void OnComponentRemoved(Component* other) override;

    // Opens the movie (when it is not open yet) and registers the mesh; nothing while the mesh is
    // not ready or the movie is unbound or cannot be opened, so the next tick tries again.
    void TryRegister(CoRenderMesh* mesh);

    // Registered with the registry that lives now: a registry made again since (the screen
    // targets were rebuilt) holds none of the screens registered before.
    bool IsRegistered() const;
    DUIMovieInstance* GetMovieView() const { return m_movieView; }

    RsRef<Material> Material_;
    RsRef<DUIMovie> FlashMovie;

private:
    static void DeclareAttributes(AttributeArray& list);
    void ReleaseMovieView();
    void Unregister();

    DUIMovieInstance* m_movieView = nullptr;
    // The mesh registered and the generation of the registry that holds it.
    CoRenderMesh* m_registeredMesh = nullptr;
    u32 m_registeredGeneration = 0;
    bool m_registered = false;
    bool m_movieHeld = false;
    bool m_movieMarked = false;
};

// Registers the component type and gives the renderer's Flash texture registry its way to the
// Flash layer (recording one movie, naming it).
void RegisterFlashTextures();
