/*
 * Measures two wrappers against the library calls beneath them: a full input frame over eight
 * slots beside raw SDL controller reads, and the camera's collision adapter beside direct Bullet
 * queries. PadRig sets up the process-wide input singletons with virtual devices and shuts them
 * down again, so one rig may exist at a time. The camera benchmark needs no rig and builds its own
 * small collision world. A hand-written main prepares SDL before the benchmarks run and quits it
 * once they are done.
 */
#include "bench/PairedRun.h"
#include "core/Memory.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/camera/CameraCollision.h"
#include "platform/input/DirectInput.h"
#include "platform/input/InputScript.h"
#include "resources/File.h"
#include "tests/resources/TempFolder.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Four virtual pads, three scripted keyboards and a mouse: eight input slots.
struct PadRig
{
    // Borrowed pointers: SDL looks up controllers that are already open and adds no reference, so
    // they are usable only while the device layer keeps the pads open.
    std::vector<SDL_GameController*> controllers;

    PadRig()
    {
        Platform::DirectInputStandIn::Reset(3, 1);
        // The user's mapping file goes to a folder of the run's own, not the working folder.
        static const TempFolder s_userRoot;
        File::SetRoot(File::kUserRoot, s_userRoot.Path().c_str());
        InputDeviceList::Get().Init(nullptr, true);
        for (int i = 0; i < 4; ++i)
            Platform::InputScript::AttachVirtualController("Bench Pad");
        ControllerConfig keyboard, pad;
        // A stick takes four inputs. The pad repeats one stick id in all four, while the keyboard
        // below gives a key for each: W, S, A and D.
        pad.StickInputs[kSI_Move] = {kINPUT_GamepadLeftStick, kINPUT_GamepadLeftStick, kINPUT_GamepadLeftStick,
                                     kINPUT_GamepadLeftStick};
        pad.StickInputs[kSI_Look] = {kINPUT_GamepadRightStick, kINPUT_GamepadRightStick, kINPUT_GamepadRightStick,
                                     kINPUT_GamepadRightStick};
        // Relies on the gamepad button ids being consecutive: b = 11 maps to the id eleven after
        // the first.
        for (s32 b = 0; b < 12; ++b)
            pad.ButtonInputs[b] = PhysicalInputIds(kINPUT_GamepadButton1 + b);
        keyboard.StickInputs[kSI_Move] = {kINPUT_KeyW, kINPUT_KeyS, kINPUT_KeyA, kINPUT_KeyD};
        Input::Get().SetDefaultKeyboardConfig(keyboard);
        Input::Get().SetDefaultGamepadConfig(pad);
        // One frame runs before the lookup so that the device layer can take up the newly attached
        // pads; SDL finds a controller by instance id only once it is open.
        Frame();
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            controllers.push_back(SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i)));
    }
    ~PadRig()
    {
        // Input is shut down first, as it works on top of the device list.
        Input::Get().Shutdown();
        InputDeviceList::Get().Shutdown();
    }
    static void Frame()
    {
        // Devices are polled first so that the update works on this frame's state.
        InputDeviceList::Get().Poll(1.0f / 60.0f, true);
        Input::Get().Update(1.0f / 60.0f);
    }
    // The raw reads the device layer wraps, for every pad.
    int RawReads() const
    {
        // The sum gives the reads a visible result, so they cannot be optimised away.
        int sum = 0;
        for (SDL_GameController* controller : controllers)
        {
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
                sum += SDL_GameControllerGetButton(controller, SDL_GameControllerButton(b));
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
                sum += SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(a));
        }
        return sum;
    }
};

void BM_InputFrame(benchmark::State& state)
{
    PadRig rig;
    // Eight slots are four pads, three keyboards and one mouse. The same figure is passed to
    // RunPaired below, so a partial rig would distort the result.
    if (Input::Get().GetSlotCount() != 8 || rig.controllers.size() != 4)
    {
        state.SkipWithError("the rig has no eight slots");
        return;
    }
    for (int i = 0; i < 10; ++i)
        PadRig::Frame(); // warm-up
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Container);
    int sink = 0;
    RunPaired(
        state, PairedSide([] { PadRig::Frame(); }), PairedSide([&] { sink += rig.RawReads(); }), 8.0);
    const MemoryTagStats after = Memory::GetTagStats(MemoryTag::Container);
    // Converting before subtracting lets a drop appear as a negative number: from 10 blocks to 8
    // gives -2.
    state.counters["blocks_grown"] = double(after.blocks) - double(before.blocks);
    benchmark::DoNotOptimize(sink);
}

// The chase probe's queries (an overlap and a sweep) beside the same Bullet calls made directly.
void BM_CameraProbe(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape box(btVector3(1.0f, 3.0f, 1.0f));
    std::vector<btCollisionObject> pillars(64);
    for (int i = 0; i < 64; ++i)
    {
        btTransform transform;
        transform.setIdentity();
        // An 8 by 8 grid spaced 6 apart, from -24 to 18 on both axes; i / 8 is an integer division
        // that picks the row.
        transform.setOrigin(btVector3(float(i % 8) * 6.0f - 24.0f, 0.0f, float(i / 8) * 6.0f - 24.0f));
        pillars[std::size_t(i)].setCollisionShape(&box);
        pillars[std::size_t(i)].setWorldTransform(transform);
        world.addCollisionObject(&pillars[std::size_t(i)]);
    }
    world.updateAabbs();
    BulletCameraCollision ours(&world);
    constexpr int kProbes = 64;
    float sink = 0.0f;
    auto probeOurs = [&] {
        for (int i = 0; i < kProbes; ++i)
        {
            // The probes fall both in and between pillars: i = 6 puts the probe at (-24, 2, 6),
            // inside one, while i = 9 puts it at x = -21, two units clear of its neighbours.
            const vec3 target(float(i) - 32.0f, 1.0f, 0.5f), probe(float(i) - 30.0f, 2.0f, 6.0f);
            float fraction = 1.0f;
            const bool overlaps = ours.OverlapSphere(probe, 0.25f);
            const bool hit = ours.SweepSphere(target, probe, 0.25f, fraction);
            if (overlaps || hit)
                sink += fraction;
        }
    };
    auto probeDirect = [&] {
        // One sphere serves both the overlap and the sweep of all 64 probes; the object and
        // transforms are rebuilt for each probe.
        btSphereShape sphere(0.25f);
        for (int i = 0; i < kProbes; ++i)
        {
            const btVector3 target(float(i) - 32.0f, 1.0f, 0.5f), probe(float(i) - 30.0f, 2.0f, 6.0f);
            btCollisionObject object;
            object.setCollisionShape(&sphere);
            btTransform at;
            at.setIdentity();
            at.setOrigin(probe);
            object.setWorldTransform(at);
            struct Any final : btCollisionWorld::ContactResultCallback
            {
                bool hit = false;
                btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                                         const btCollisionObjectWrapper*, int, int) override
                {
                    hit = hit || p.getDistance() <= 0.0f;
                    return 0;
                }
            } contact;
            world.contactTest(&object, contact);
            btTransform from, to;
            from.setIdentity();
            to.setIdentity();
            from.setOrigin(target);
            to.setOrigin(probe);
            btCollisionWorld::ClosestConvexResultCallback sweep(target, probe);
            world.convexSweepTest(&sphere, from, to, sweep);
            // The fraction is added under the same condition as on the other side. It is 1 when
            // the probe overlaps but the sweep meets nothing.
            if (contact.hit || sweep.hasHit())
                sink += sweep.m_closestHitFraction;
        }
    };
    RunPaired(state, PairedSide(probeOurs), PairedSide(probeDirect), kProbes);
    // The pillars are destroyed before the world, so they are removed while the world's pointers
    // to them are still valid.
    for (btCollisionObject& pillar : pillars)
        world.removeCollisionObject(&pillar);
    benchmark::DoNotOptimize(sink);
}
} // namespace

BENCHMARK(BM_InputFrame);
BENCHMARK(BM_CameraProbe);

int main(int argc, char** argv)
{
    // SDL can ignore pad input while no window has focus, and this program opens none itself. The
    // hint is set before the benchmarks bring up the joystick code.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
