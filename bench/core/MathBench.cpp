/*
 * Times quaternion, matrix, box and culling operations against GLM versions of the same work. Each
 * operation is a pair of overloads told apart by an empty tag type, and both read the shared
 * Inputs and write plain floats in the same layout. That common layout lets CheckSame compare the
 * two results number by number. main runs every comparison first and aborts on a difference; only
 * then do the benchmarks registered through MATH_BENCH time the same functions through Paired.
 */
#include "core/Frustum.h"
#include "core/Math.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// Our math beside GLM doing the same work. Our matrices are row-vector and row-major; read as
// GLM's column-major storage the same 16 floats are the transpose, which is exactly GLM's
// column-vector form of the same transform, so both sides share one set of input bytes.
//
// GLM is built in its fast form (the build file defines GLM_FORCE_INTRINSICS and
// GLM_FORCE_DEFAULT_ALIGNED_GENTYPES): its SIMD paths serve only the aligned types, so both are
// needed. It gets the instruction set our math is built for, the x86-64 baseline with SSE2; its
// aligned vec3 is 16 bytes, so results leave it field by field.

namespace
{
constexpr int kSmall = 1024;  // value-type operations per iteration
constexpr int kCull = 100000; // objects per culling pass

// The fixed seed gives the same inputs on every run of a build. All draws share this one sequence,
// so adding or moving a draw changes every input made after it.
std::mt19937& Rng()
{
    static std::mt19937 rng(1234);
    return rng;
}
float Uniform(float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(Rng());
}

quat RandomQuat()
{
    return Euler::ToQuat({Uniform(-180, 180), Uniform(-180, 180), Uniform(-180, 180)});
}

// Rotation, then a scale of 0.5 to 2 on each row, then a translation in row 3. The scales keep the
// determinant's size between 0.125 and 8, so the matrix can always be inverted.
mat4 RandomAffine()
{
    mat4 m = quat::ToMatrix(RandomQuat());
    for (int r = 0; r < 3; ++r)
        m.SetRow(r, m.Row(r) * Uniform(0.5f, 2.0f), 0.0f);
    m.SetRow(3, vec3(Uniform(-50, 50), Uniform(-50, 50), Uniform(-50, 50)), 1.0f);
    return m;
}

// GLM's constructor takes w first, while ours is stored x, y, z, w.
glm::quat ToGlm(const quat& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}
glm::mat4 ToGlm(const mat4& m)
{
    glm::mat4 g;
    std::memcpy(static_cast<void*>(&g), &m, sizeof(m));
    return g;
}

void Check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "MathBench: results differ: %s\n", what);
        std::abort();
    }
}

// Shared inputs, built once.
struct Inputs
{
    std::vector<quat> qa, qb;
    std::vector<vec3> v;
    std::vector<mat4> ma, mb;
    std::vector<Box3> boxes;
    std::vector<Sphere> spheres;
    Frustum frustum;
    OccluderVolume occluder;

    Inputs()
    {
        for (int i = 0; i < kSmall; ++i)
        {
            qa.push_back(RandomQuat());
            qb.push_back(RandomQuat());
            v.push_back(vec3(Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)));
            ma.push_back(RandomAffine());
            mb.push_back(RandomAffine());
        }
        for (int i = 0; i < kCull; ++i)
        {
            const vec3 c(Uniform(-200, 200), Uniform(-50, 50), Uniform(-200, 200));
            const vec3 e(Uniform(0.1f, 5), Uniform(0.1f, 5), Uniform(0.1f, 5));
            // The sphere encloses the box: half extents of 1, 2, 2 give a radius of 3.
            boxes.push_back(Box3(c - e, c + e));
            spheres.push_back(Sphere(c, e.Length()));
        }
        // With row vectors the view comes first and the projection second. FromMatrix is handed
        // the inverse of the product.
        const mat4 viewProjection = mat4::LookAt(vec3(0, 10, 0), vec3(30, 0, -40), vec3(0, 1, 0)) *
                                    mat4::Perspective(70, 16.0f / 9.0f, 0.5f, 300);
        frustum = Frustum::FromMatrix(mat4::InverseOrIdentity(viewProjection));

        // A slab 40 by 30 by 2, turned and set in front of the camera. The occluder volume is
        // built from the camera's own position, 0, 10, 0. The two edge lists are outputs the call
        // requires and nothing here reads.
        OrientedBox3 wall;
        wall.frame = mat4::RotationY(20);
        wall.frame.SetRow(3, vec3(10, 0, -30), 1);
        wall.halfExtents = vec3(20, 15, 1);
        Array<Plane> planes;
        Array<Edge3> silhouette, inner;
        OrientedBox3::BuildOccluderVolume(wall, vec3(0, 10, 0), planes, silhouette, inner);
        occluder = OccluderVolume::FromPlanes(planes.Data(), planes.Count());
    }
};

// Built on the first call, which comes from the checks in main, so no timed pass pays for it.
const Inputs& In()
{
    static const Inputs inputs;
    return inputs;
}

// Tags without data. They make the two versions of an operation distinct overloads, so one name
// can stand for both.
struct Ours
{
};
struct Glm
{
};

// ---- quaternion product and rotation

void QuatMultiply(Ours, std::vector<float>& out)
{
    // The caller sizes out; here it must hold 4 floats for each of the kSmall results.
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        const quat q = in.qa[i] * in.qb[i];
        std::memcpy(&out[4 * i], &q, sizeof(q));
    }
}
void QuatMultiply(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        // The conversion to GLM types is part of the GLM pass and is timed with it.
        const glm::quat q = ToGlm(in.qa[i]) * ToGlm(in.qb[i]);
        // Written by name, so the order matches ours whatever order GLM stores the fields in.
        const float f[4] = {q.x, q.y, q.z, q.w};
        std::memcpy(&out[4 * i], f, sizeof(f));
    }
}

void QuatRotate(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        const vec3 r = quat::Rotate(in.qa[i], in.v[i]);
        std::memcpy(&out[3 * i], &r, sizeof(r));
    }
}
void QuatRotate(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        const glm::vec3 r = ToGlm(in.qa[i]) * glm::vec3(in.v[i].x, in.v[i].y, in.v[i].z);
        // Three floats per result with no padding, to line up with the copy of our vec3.
        const float f[3] = {r.x, r.y, r.z};
        std::memcpy(&out[3 * i], f, sizeof(f));
    }
}

// ---- matrices

void MatMultiply(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        const mat4 m = in.ma[i] * in.mb[i];
        std::memcpy(&out[16 * i], &m, sizeof(m));
    }
}
void MatMultiply(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        // The transpose of a * b is the transpose of b times the transpose of a, so swapping the
        // factors yields the same 16 floats as our product.
        const glm::mat4 m = ToGlm(in.mb[i]) * ToGlm(in.ma[i]); // column-vector order
        std::memcpy(&out[16 * i], &m, sizeof(m));
    }
}

void MatInvert(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        mat4 m;
        // A singular matrix would leave a zero result in the output. RandomAffine does not produce
        // one.
        if (!mat4::Invert(in.ma[i], m))
            m = mat4::Zero();
        std::memcpy(&out[16 * i], &m, sizeof(m));
    }
}
void MatInvert(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        // The inverse of a transpose is the transpose of the inverse, so these bytes compare
        // directly with ours.
        const glm::mat4 m = glm::inverse(ToGlm(in.ma[i]));
        std::memcpy(&out[16 * i], &m, sizeof(m));
    }
}

// ---- box transform

void BoxTransform(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        // Uses only the first kSmall of the kCull boxes, one for each matrix.
        const Box3 b = Box3::Transform(in.boxes[i], in.ma[i]);
        std::memcpy(&out[6 * i], &b, sizeof(b));
    }
}
void BoxTransform(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kSmall; ++i)
    {
        const glm::mat4 m = ToGlm(in.ma[i]);
        const glm::vec3 lo(in.boxes[i].min.x, in.boxes[i].min.y, in.boxes[i].min.z);
        const glm::vec3 hi(in.boxes[i].max.x, in.boxes[i].max.y, in.boxes[i].max.z);
        // Works on centre and half extent instead of eight corners. The centre moves as a point;
        // the new half extent sums the absolute axis columns weighted by the old one. A quarter
        // turn about z takes half extents 1, 2, 3 to 2, 1, 3.
        const glm::vec3 c = (lo + hi) * 0.5f;
        const glm::vec3 e = (hi - lo) * 0.5f;
        const glm::vec3 centre = glm::vec3(m * glm::vec4(c, 1.0f));
        const glm::vec3 extent =
            glm::abs(glm::vec3(m[0])) * e.x + glm::abs(glm::vec3(m[1])) * e.y + glm::abs(glm::vec3(m[2])) * e.z;
        const glm::vec3 lower = centre - extent;
        const glm::vec3 upper = centre + extent;
        const float f[6] = {lower.x, lower.y, lower.z, upper.x, upper.y, upper.z};
        std::memcpy(&out[6 * i], f, sizeof(f));
    }
}

// ---- culling over many objects; the output is one visibility flag per object

void CullSpheres(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kCull; ++i)
        out[i] = Frustum::TestSphere(in.frustum.planes, in.spheres[i].centre, in.spheres[i].radius) ? 1.0f : 0.0f;
}
void CullSpheres(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    glm::vec4 planes[6];
    // Each plane is four packed floats, normal then offset, so all six copy over as one block.
    std::memcpy(static_cast<void*>(planes), in.frustum.planes, sizeof(planes));
    for (int i = 0; i < kCull; ++i)
    {
        const glm::vec3 c(in.spheres[i].centre.x, in.spheres[i].centre.y, in.spheres[i].centre.z);
        bool outside = false;
        // Normals point out of the frustum, so a sphere is out once its centre lies more than its
        // radius beyond a plane. At distance 3 a radius of 2 is culled, while a radius of 3 just
        // touches and stays visible. No early exit: all six planes are evaluated for every sphere.
        for (const glm::vec4& p : planes)
            outside |= glm::dot(glm::vec3(p), c) + p.w > in.spheres[i].radius;
        out[i] = outside ? 0.0f : 1.0f;
    }
}

void CullBoxes(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kCull; ++i)
        out[i] = Frustum::TestBox3(in.boxes[i], in.frustum.planes) ? 1.0f : 0.0f;
}
void CullBoxes(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    glm::vec4 planes[6];
    std::memcpy(static_cast<void*>(planes), in.frustum.planes, sizeof(planes));
    for (int i = 0; i < kCull; ++i)
    {
        const glm::vec3 lo(in.boxes[i].min.x, in.boxes[i].min.y, in.boxes[i].min.z);
        const glm::vec3 hi(in.boxes[i].max.x, in.boxes[i].max.y, in.boxes[i].max.z);
        bool outside = false;
        for (const glm::vec4& p : planes)
        {
            // Picks the corner with the smallest signed distance, lo where the normal is positive
            // or zero and hi elsewhere. If even that corner is beyond the plane, the whole box is.
            // For normal 1, 0, 0 and offset -5, a box from x = 4 to 6 gives -1 and stays; one from
            // 6 to 8 gives 1 and is culled.
            const glm::vec3 nearest = glm::mix(hi, lo, glm::greaterThanEqual(glm::vec3(p), glm::vec3(0.0f)));
            outside |= glm::dot(glm::vec3(p), nearest) + p.w > 0.0f;
        }
        out[i] = outside ? 0.0f : 1.0f;
    }
}

// The flag has the opposite sense to the culling tests: 1 means the box lies wholly inside the
// occluder volume and is hidden.
void OccludeBoxes(Ours, std::vector<float>& out)
{
    const Inputs& in = In();
    for (int i = 0; i < kCull; ++i)
        out[i] = OccluderVolume::ContainsBox3(in.boxes[i], in.occluder).All() ? 1.0f : 0.0f;
}
void OccludeBoxes(Glm, std::vector<float>& out)
{
    const Inputs& in = In();
    glm::vec4 planes[9];
    std::memcpy(static_cast<void*>(planes), in.occluder.planes, sizeof(planes));
    for (int i = 0; i < kCull; ++i)
    {
        const glm::vec3 lo(in.boxes[i].min.x, in.boxes[i].min.y, in.boxes[i].min.z);
        const glm::vec3 hi(in.boxes[i].max.x, in.boxes[i].max.y, in.boxes[i].max.z);
        bool inside = true;
        for (const glm::vec4& p : planes)
        {
            // The mirror of the culling test: the corner with the largest signed distance must
            // still be inside. For normal 1, 0, 0 and offset -5, a box from x = 2 to 4 gives -1
            // and passes; one from 4 to 6 gives 1 and fails. Exactly 0 fails too.
            const glm::vec3 farthest = glm::mix(lo, hi, glm::greaterThan(glm::vec3(p), glm::vec3(0.0f)));
            inside &= glm::dot(glm::vec3(p), farthest) + p.w < 0.0f;
        }
        out[i] = inside ? 1.0f : 0.0f;
    }
}

// The parameter types select the overload, so the same name given twice yields our function first
// and GLM's second. The allowed error grows with the value: a tolerance of 1e-4 permits 0.01 at
// 99. A NaN on either side fails the comparison and aborts.
template <void (*OursFn)(Ours, std::vector<float>&), void (*GlmFn)(Glm, std::vector<float>&)>
void CheckSame(const char* what, size_t floats, float tolerance)
{
    std::vector<float> a(floats), b(floats);
    OursFn(Ours{}, a);
    GlmFn(Glm{}, b);
    for (size_t i = 0; i < floats; ++i)
        Check(std::fabs(a[i] - b[i]) <= tolerance * (1.0f + std::fabs(b[i])), what);
}

// Ours over GLM, per operation; a pass writes every result to its own buffer, repeated until it
// covers some 32,000 operations.
template <void (*OursFn)(Ours, std::vector<float>&), void (*GlmFn)(Glm, std::vector<float>&)>
void Paired(benchmark::State& state, size_t floats, int items)
{
    // 1024 items repeat 32 times to make 32768 operations; 100000 items run once.
    const int repeats = items < 32768 ? 32768 / items : 1;
    std::vector<float> oursOut(floats), glmOut(floats);
    auto pass = [repeats](auto fn, auto side, std::vector<float>& out)
    {
        for (int i = 0; i < repeats; ++i)
        {
            fn(side, out);
            // The two calls make the compiler treat the buffer as read after each repeat, so it
            // cannot drop the writes or merge repeats.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    };
    RunPaired(
        state, [&] { pass(OursFn, Ours{}, oursOut); }, [&] { pass(GlmFn, Glm{}, glmOut); }, double(items) * repeats);
}

// Defines the benchmark function and registers it; the semicolon at the point of use ends the
// registration. Both floats and items must fit what the named operation writes.
#define MATH_BENCH(Name, floats, items)                                                                                \
    void BM_##Name(benchmark::State& s)                                                                                \
    {                                                                                                                  \
        Paired<Name, Name>(s, floats, items);                                                                          \
    }                                                                                                                  \
    BENCHMARK(BM_##Name)

MATH_BENCH(QuatMultiply, 4 * kSmall, kSmall);
MATH_BENCH(QuatRotate, 3 * kSmall, kSmall);
MATH_BENCH(MatMultiply, 16 * kSmall, kSmall);
MATH_BENCH(MatInvert, 16 * kSmall, kSmall);
MATH_BENCH(BoxTransform, 6 * kSmall, kSmall);
// One float per object here, so the buffer length equals the item count.
MATH_BENCH(CullSpheres, kCull, kCull);
MATH_BENCH(CullBoxes, kCull, kCull);
MATH_BENCH(OccludeBoxes, kCull, kCull);
} // namespace

int main(int argc, char** argv)
{
    // Both sides must agree before anything is timed.
    CheckSame<QuatMultiply, QuatMultiply>("quat multiply", 4 * kSmall, 1e-5f);
    CheckSame<QuatRotate, QuatRotate>("quat rotate", 3 * kSmall, 1e-4f);
    CheckSame<MatMultiply, MatMultiply>("mat4 multiply", 16 * kSmall, 1e-4f);
    CheckSame<MatInvert, MatInvert>("mat4 invert", 16 * kSmall, 1e-3f);
    CheckSame<BoxTransform, BoxTransform>("box transform", 6 * kSmall, 1e-4f);
    // The culling outputs are flags of 0 or 1, so a tolerance of 0 demands the same verdict for
    // every object.
    CheckSame<CullSpheres, CullSpheres>("sphere culling", kCull, 0.0f);
    CheckSame<CullBoxes, CullBoxes>("box culling", kCull, 0.0f);
    CheckSame<OccludeBoxes, OccludeBoxes>("occluder boxes", kCull, 0.0f);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
