/*
 * Keeps a Flash movie bound to a render mesh through three separate holds: the movie resource, the
 * opened movie and the entry in the texture registry. Attaching takes the first, and Tick keeps
 * trying for the other two until the registration stands. Detaching and destruction undo them in
 * reverse order. The registry can be replaced between ticks, so a registration counts only while
 * its stored generation matches the live registry.
 */
#include "ui/CoFlashTexture.h"

#include "app/AppLayers.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "platform/flash/GFxPlayer.h"
#include "reflection/AttributeModifier.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "render/FlashTextureRegistry.h"
#include "render/PostProcess.h"
#include "render/RenderSnapshot.h"
#include "sim/Entity.h"
#include "ui/FlashManager.h"
#include "ui/UiResources.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include <mutex>
#include <new>

QUILL_RTTI_DEFINE(CoFlashTexture, Component, MemoryTag::Entity, RTTICreate<CoFlashTexture>,
                  &CoFlashTexture::DeclareAttributes, nullptr)

namespace
{
constexpr u32 kMoviePriority = 100;

// The registry, held against the render thread making it again (PostProcess::LockFlashTextures)
// for as long as this lives; no registry without post-processing.
struct HeldRegistry
{
    std::unique_lock<std::mutex> lock;
    FlashTextureRegistry* registry = nullptr;
};

// The registry pointer is read only after the lock is taken and stays usable only while the
// returned object lives. The mutex is not recursive, so a caller must let one hold go before
// taking another.
HeldRegistry HoldRegistry()
{
    HeldRegistry held;
    if (const PostProcess* post = PostProcess::Get())
    {
        held.lock = post->LockFlashTextures();
        held.registry = post->FlashTextures();
    }
    return held;
}

// The mesh of a screen is ready once its mesh set is bound.
bool IsMeshReady(const CoRenderMesh& mesh)
{
    return RsHandle(mesh.GetMeshSetHandle()).IsValid();
}

// Passing an explicit list of one makes RenderMovies drop its minimum priority from 16 to 0, which
// is what lets a movie opened at priority 0 be recorded here.
FlashRenderSnapshot* RecordMovie(DUIMovieInstance* movie)
{
    FlashManager* manager = FlashManager::Get();
    return manager && movie ? manager->RenderMovies(1, &movie) : nullptr;
}

const char* MovieName(const DUIMovieInstance* movie)
{
    return movie ? movie->name.CStr() : nullptr;
}

// A named function gives the registration a fixed address, by which RegisterFlashTextures
// recognises it in the list.
void RegisterFlashTextureType()
{
    (void)CoFlashTexture::StaticType();
}
} // namespace

void CoFlashTexture::DeclareAttributes(AttributeArray& list)
{
    using Self = CoFlashTexture;
    list.Add(new ReferenceAttribute<RsRef<Material>>("Material", false, QUILL_MEMBER_POSITION(Self, Material_)));
    list.Add(new ReferenceAttribute<RsRef<DUIMovie>>("FlashMovie", false, QUILL_MEMBER_POSITION(Self, FlashMovie)));
}

// Repeats the steps of OnDetached for a component destroyed while attached. After a detach
// m_movieHeld is false, so the resource is not dropped twice.
CoFlashTexture::~CoFlashTexture()
{
    Unregister();
    ReleaseMovieView();
    if (m_movieHeld)
        UiResources::Drop(FlashMovie.GetWord(), DUIMovie::ClassName());
}

bool CoFlashTexture::IsRegistered() const
{
    const HeldRegistry held = HoldRegistry();
    return m_registered && held.registry && held.registry->Generation() == m_registeredGeneration;
}

void CoFlashTexture::OnAttached()
{
    // m_movieHeld pairs each Hold with one Drop, even if the component is attached twice in a row.
    if (!FlashMovie.IsValid() || m_movieHeld)
        return;
    UiResources::Hold(FlashMovie.GetWord(), DUIMovie::ClassName(), kMoviePriority);
    m_movieHeld = true;
}

void CoFlashTexture::OnDetached()
{
    Unregister();
    ReleaseMovieView();
    if (m_movieHeld)
        UiResources::Drop(FlashMovie.GetWord(), DUIMovie::ClassName());
    m_movieHeld = false;
}

void CoFlashTexture::Tick(float dt)
{
    (void)dt;
    if (IsRegistered())
        return;
    // A rebuild of the screen targets made a new, empty registry: the movie stays open and the
    // mesh registers with the new one.
    m_registered = false;
    // The old entry went with the old registry, so it is forgotten here without a call to
    // Unregister.
    m_registeredMesh = nullptr;
    Entity* entity = GetOwner();
    TryRegister(entity ? entity->GetComponent<CoRenderMesh>() : nullptr);
}

void CoFlashTexture::OnComponentRemoved(Component* other)
{
    if (!other || !RTTIType::IsKindOf(other->GetType(), CoRenderMesh::StaticType()))
        return;
    auto* mesh = static_cast<CoRenderMesh*>(other);
    mesh->ClearMaterialModifiers();
    // The registry must not keep an entry keyed by a mesh that goes; the next render mesh
    // registers again.
    if (mesh == m_registeredMesh)
        Unregister();
}

void CoFlashTexture::TryRegister(CoRenderMesh* mesh)
{
    // The temporary hold ends with this condition, which leaves the mutex free for the second hold
    // further down.
    if (!HoldRegistry().registry || !mesh || !IsMeshReady(*mesh) || !FlashMovie.IsValid())
        return;
    if (!m_movieView)
    {
        // Priority 0 keeps the movie out of the frame's own 2D layer, which starts at 16.
        m_movieView = FlashManager::OpenMovie(FlashMovie, false, 0);
        if (!m_movieView)
            return;
        // UpdateMovies copies this into visible on its next step; until then RenderMovies skips
        // the movie.
        m_movieView->requestedVisible = 1;
    }
    if (!m_movieMarked)
    {
        // The movie draws over the slot's transparent clear, not over a background of its own.
        std::lock_guard guard(FlashManager::Lock());
        if (m_movieView->view && m_movieView->view->view)
        {
            m_movieView->view->view->SetBackgroundAlpha(0.0f);
            m_movieMarked = true;
        }
    }
    void* block = Memory::AllocAligned(sizeof(TextureAttributeModifier), 16, MemoryTag::TitleMisc);
    if (!block)
        return;
    auto* modifier = new (block) TextureAttributeModifier();
    modifier->AttributeName = Name::Intern("DiffuseTexture");
    // The registry is looked up again because it may have gone or been replaced since the first
    // test.
    HeldRegistry held = HoldRegistry();
    if (!held.registry || !held.registry->Register(mesh, m_movieView, Material_, modifier))
    {
        // Assigning an empty hold unlocks the registry before ReleaseMovieView takes the Flash
        // lock. The modifier was not accepted, so it is deleted here.
        held = HeldRegistry();
        delete modifier;
        ReleaseMovieView();
        return;
    }
    m_registered = true;
    m_registeredMesh = mesh;
    // Read under the same hold as Register, so the number belongs to the registry that took the
    // mesh.
    m_registeredGeneration = held.registry->Generation();
}

void CoFlashTexture::Unregister()
{
    if (m_registeredMesh && m_registered)
    {
        const HeldRegistry held = HoldRegistry();
        // With another generation the live registry never took this mesh from here, and only the
        // local state is cleared.
        if (held.registry && held.registry->Generation() == m_registeredGeneration)
            held.registry->Unregister(m_registeredMesh);
    }
    m_registered = false;
    m_registeredMesh = nullptr;
}

void CoFlashTexture::ReleaseMovieView()
{
    if (m_movieView)
        if (FlashManager* manager = FlashManager::Get())
            manager->ReleaseMovie(&m_movieView, false);
    // A release that is not at once can leave the slot set, so the pointer is cleared by hand.
    m_movieView = nullptr;
    m_movieMarked = false;
}

// Can be called again: the hooks are simply set anew, and the scan keeps the type registration
// from being added twice.
void RegisterFlashTextures()
{
    FlashTextureRegistry::SetMovieHooks(FlashTextureRegistry::MovieHooks{&RecordMovie, &MovieName});
    AppLayers& layers = AppLayers::Get();
    for (u32 i = 0; i < layers.typeRegistrationCount; ++i)
        if (layers.typeRegistrations[i] == &RegisterFlashTextureType)
            return;
    layers.AddTypeRegistration(&RegisterFlashTextureType);
}
