/*
 * Checks the dense matrix routines and the quartic fit by properties rather than stored answers.
 * Most tests build a matrix, run one operation and multiply the result back, so an inverse must
 * yield the identity and a triangular solve must yield its right-hand side again. The operations
 * report through their return value: 0 is success, and a non-zero value means a singular matrix or
 * the row where a solve stopped. Random inputs come from fixed seeds, so a failure repeats on the
 * next run.
 */
#include "core/PolyFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The loops use the matrix's own dimensions, so a result with no rows would pass without a single
// comparison. A tolerance of 0 demands exact ones and zeros.
void ExpectIdentity(const Matrix& m, double tolerance)
{
    for (u32 i = 0; i < m.Rows(); ++i)
        for (u32 j = 0; j < m.Cols(); ++j)
            EXPECT_NEAR(m(i, j), i == j ? 1.0 : 0.0, tolerance) << i << ", " << j;
}

TEST(PolyFitTest, NamedMatrices)
{
    Matrix m;
    Matrix::Make(m, 3, "ide");
    ExpectIdentity(m, 0);
    Matrix::Make(m, 3, "I");
    ExpectIdentity(m, 0);
    // The long spelling gives all zeros. Since m held an identity just before, the zeros also show
    // that this call rewrote the old elements.
    Matrix::Make(m, 3, "identity");
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            EXPECT_EQ(m(i, j), 0.0);
    // The expected diagonal is the distance from the middle, |i - (n - 1) / 2|: 1, 0, 1 for size
    // 3, and 1.5, 0.5 for the first two rows of size 4. Elements next to the diagonal are 1.
    Matrix::Make(m, 3, "wil");
    EXPECT_EQ(m(0, 0), 1.0);
    EXPECT_EQ(m(1, 1), 0.0);
    EXPECT_EQ(m(2, 2), 1.0);
    EXPECT_EQ(m(0, 1), 1.0);
    EXPECT_EQ(m(0, 2), 0.0);
    Matrix::Make(m, 4, "wil");
    EXPECT_EQ(m(0, 0), 1.5);
    EXPECT_EQ(m(1, 1), 0.5);
    // An element is 1 / (i + j + 1) with zero-based indices, so (1, 1) is 1 / 3.
    Matrix::Make(m, 2, "hil");
    EXPECT_EQ(m(1, 1), 1.0 / 3.0);
}

TEST(PolyFitTest, TransposeAndMultiplyMayAliasTheirOutput)
{
    Matrix m(2, 3);
    // Each value spells its own position, row 0 being 0 1 2 and row 1 being 10 11 12, so a
    // misplaced element shows at once.
    for (u32 i = 0; i < 2; ++i)
        for (u32 j = 0; j < 3; ++j)
            m(i, j) = double(10 * i + j);
    // The transpose below overwrites m, so the comparison needs a separate copy.
    Matrix original;
    Matrix::Copy(m, original);
    Matrix::Transpose(m, m);
    ASSERT_EQ(m.Rows(), 3u);
    ASSERT_EQ(m.Cols(), 2u);
    for (u32 i = 0; i < 2; ++i)
        for (u32 j = 0; j < 3; ++j)
            EXPECT_EQ(m(j, i), original(i, j));
    Matrix::Multiply(original, m, m); // 2x3 * 3x2 into m itself
    ASSERT_EQ(m.Rows(), 2u);
    // Row 0 times itself: 0*0 + 1*1 + 2*2 = 5. The output is also the right operand and changes
    // shape from 3x2 to 2x2, so writing results straight into it would spoil later sums.
    EXPECT_EQ(m(0, 0), 0.0 + 1.0 + 4.0);
    EXPECT_EQ(m(1, 0), 0.0 * 10 + 1.0 * 11 + 2.0 * 12);

    Matrix moved;
    Matrix::Move(m, moved);
    EXPECT_EQ(m.Rows(), 0u);
    EXPECT_EQ(moved.Rows(), 2u);
}

TEST(PolyFitTest, HilbertInverseAndSingularMatrices)
{
    Matrix h, inverse, product;
    Matrix::Make(h, 5, "hil");
    EXPECT_EQ(Matrix::Inverse(h, inverse), 0);
    Matrix::Multiply(inverse, h, product);
    // Hilbert matrices are badly conditioned and magnify rounding errors, hence a tolerance far
    // above double precision.
    ExpectIdentity(product, 1e-6);

    Matrix singular(3, 3);
    singular(0, 0) = 1;
    singular(1, 1) = 1; // last row and column zero
    Matrix lu;
    Array<u32> pivots;
    EXPECT_EQ(Matrix::LUDecompose(singular, lu, pivots), 1);
    // The same lu and pivots are passed again, so whatever the failed call left in them must not
    // add to the three pivots expected here.
    Matrix::Make(h, 3, "hil");
    EXPECT_EQ(Matrix::LUDecompose(h, lu, pivots), 0);
    ASSERT_EQ(pivots.Count(), 3u);
    // Pivots are one-based row numbers, so 0 is out of range.
    for (u32 p : pivots)
        EXPECT_TRUE(p >= 1 && p <= 3);
}

// A random 4x4 factor with its lower triangle (diagonal 1..2) and garbage above, and its transpose
// as an upper triangle with garbage below: every solve must read only its own triangle.
TEST(PolyFitTest, TriangularSolvesReadTheirTriangleOrItsTranspose)
{
    constexpr u32 n = 4;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Matrix lower(n, n), upper(n, n), lowerOnly(n, n);
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j <= i; ++j)
        {
            // A diagonal of at least 1 keeps the divisions from magnifying errors, which is what
            // makes the 1e-12 checks below realistic. lowerOnly receives no garbage and serves as
            // the true triangle.
            const double v = i == j ? 1.0 + std::fabs(value(rng)) : value(rng);
            lower(i, j) = lowerOnly(i, j) = upper(j, i) = v;
            if (i != j)
            {
                lower(j, i) = 99.0; // garbage outside the triangle
                upper(i, j) = -99.0;
            }
        }
    Matrix b(n, 2);
    for (u32 i = 0; i < n; ++i)
        for (u32 c = 0; c < 2; ++c)
            b(i, c) = value(rng);

    Matrix lowerT, expected;
    Matrix::Transpose(lowerOnly, lowerT);
    struct SolveCase
    {
        const char* name;
        const Matrix* t;
        bool forward;
        bool transposed;
        const Matrix* triangle; // the matrix the solve must have inverted
    };
    const SolveCase cases[] = {
        {"forward, lower", &lower, true, false, &lowerOnly},
        {"forward, transposed upper", &upper, true, true, &lowerOnly},
        {"backward, upper", &upper, false, false, &lowerT},
        {"backward, transposed lower", &lower, false, true, &lowerT},
    };
    for (const SolveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix x;
        Matrix::Copy(b, x);
        // The solve works in place: x enters as a copy of b and leaves as the solution.
        const u32 stop =
            c.forward ? Matrix::ForwardSubstitute(*c.t, x, c.transposed) : Matrix::BackSubstitute(*c.t, x, c.transposed);
        EXPECT_EQ(stop, 0u);
        Matrix back;
        // Multiplying by the clean triangle must give b back. Had the solve read a 99 from the
        // wrong side, the difference would be far above the tolerance.
        Matrix::Multiply(*c.triangle, x, back);
        for (u32 i = 0; i < n; ++i)
            for (u32 col = 0; col < 2; ++col)
                EXPECT_NEAR(back(i, col), b(i, col), 1e-12);
    }

    // Both substitutions in turn solve (L * transpose(L)) x = b, from either stored triangle.
    Matrix product;
    Matrix::Multiply(lowerOnly, lowerT, product);
    for (bool useLower : {true, false})
    {
        SCOPED_TRACE(useLower ? "solve, lower" : "solve, upper");
        Matrix x;
        EXPECT_EQ(Matrix::SolveTriangular(useLower ? lower : upper, b, x, useLower), 0u);
        Matrix back;
        Matrix::Multiply(product, x, back);
        for (u32 i = 0; i < n; ++i)
            EXPECT_NEAR(back(i, 1), b(i, 1), 1e-12);
    }

    // A zero on the diagonal stops the walk there: the rows before are solved, the rest untouched.
    lower(2, 2) = 0.0;
    Matrix x;
    Matrix::Copy(b, x);
    // The stop is a one-based row: the zero at index 2 is reported as 3, which keeps 0 free to
    // mean a complete solve.
    EXPECT_EQ(Matrix::ForwardSubstitute(lower, x, false), 3u);
    EXPECT_NEAR(x(0, 0), b(0, 0) / lower(0, 0), 1e-15);
    EXPECT_EQ(x(2, 0), b(2, 0));
    EXPECT_EQ(x(3, 1), b(3, 1));
    Matrix::Copy(b, x);
    // The backward walk starts at row 3, solves it and stops at row 2, so rows 2 and 0 still hold
    // b.
    EXPECT_EQ(Matrix::BackSubstitute(lower, x, true), 3u);
    EXPECT_NE(x(3, 0), b(3, 0));
    EXPECT_EQ(x(2, 0), b(2, 0));
    EXPECT_EQ(x(0, 1), b(0, 1));
}

TEST(PolyFitTest, RecoversQuarticsAndRejectsTooFewPoints)
{
    Array<double> coefficients;
    // Four points cannot fix five coefficients. The 42 is a marker showing that the rejected call
    // leaves the output array as it was.
    coefficients.Add(42.0);
    Array<FitPoint> points;
    for (int i = 0; i < 4; ++i)
        points.Add(FitPoint{double(i), double(i)});
    EXPECT_EQ(PolyFit4(points, coefficients), -1.0);
    ASSERT_EQ(coefficients.Count(), 1u);
    EXPECT_EQ(coefficients[0], 42.0);

    std::mt19937 rng(2);
    std::uniform_real_distribution<double> coefficient(-5, 5);
    for (int trial = 0; trial < 200; ++trial)
    {
        double c[5];
        for (double& v : c)
            v = coefficient(rng);
        points.Free();
        for (int i = 0; i < 30; ++i)
        {
            // Thirty points spread evenly over 0 to 1, with the quartic evaluated by Horner's
            // rule.
            const double x = i / 29.0;
            points.Add(FitPoint{x, c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])))});
        }
        const double residual = PolyFit4(points, coefficients);
        ASSERT_EQ(coefficients.Count(), 5u);
        EXPECT_LT(residual, 1e-9);
        // The coefficients get a much wider tolerance than the residual, because on 0 to 1 the
        // powers of x resemble each other and slightly different coefficients fit almost equally
        // well.
        for (int k = 0; k < 5; ++k)
            ASSERT_NEAR(coefficients[u32(k)], c[k], 1e-3) << trial << " c" << k;
    }

    points.Free();
    // A straight line is a quartic whose upper three coefficients are zero, so the fit must not
    // invent curvature.
    for (int i = 0; i < 10; ++i)
        points.Add(FitPoint{double(i), 3.0 - 2.0 * i});
    PolyFit4(points, coefficients);
    EXPECT_NEAR(coefficients[0], 3.0, 1e-6);
    EXPECT_NEAR(coefficients[1], -2.0, 1e-6);
    for (u32 k = 2; k < 5; ++k)
        EXPECT_NEAR(coefficients[k], 0.0, 1e-6);
}
} // namespace
