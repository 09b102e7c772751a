#include "physics/BulletMath.h"

#include <gtest/gtest.h>

namespace
{
// The engine turns row vectors (v * M) and Bullet column vectors (B * v): the same turn both ways.
TEST(BulletMathTest, TheBasisTurnsAVectorAsTheMatrixDoes)
{
    mat4 m = mat4::RotationY(30.0f) * mat4::RotationX(70.0f);
    m[3][0] = 9.0f; // the translation is not part of the basis
    const btMatrix3x3 basis = ToBulletBasis(m);
    const vec3 probes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, -2, 3}};
    for (const vec3& v : probes)
    {
        const vec3 engine = mat4::TransformVector(v, m);
        const vec3 bullet = FromBt(basis * ToBt(v));
        EXPECT_NEAR(bullet.x, engine.x, 1e-6f);
        EXPECT_NEAR(bullet.y, engine.y, 1e-6f);
        EXPECT_NEAR(bullet.z, engine.z, 1e-6f);
    }
    EXPECT_EQ(basis[0][1], m[1][0]); // row 0 holds column 0
}
} // namespace
