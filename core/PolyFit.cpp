/*
 * Dense matrix routines and, built on them, a least-squares quartic fit. PolyFit4 forms the normal
 * equations, inverts their matrix through LUDecompose and Solve, then multiplies back to get the
 * coefficients and the residual. Solve depends on both outputs of LUDecompose: the packed factors
 * and the row exchanges, which it replays on the right-hand side before substituting. The
 * triangular solvers are a separate route that takes a factor with its own diagonal and no
 * exchanges.
 */
#include "core/PolyFit.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

Matrix::Matrix(u32 rows, u32 cols) { SetZero(rows, cols); }

void Matrix::SetZero(u32 rows, u32 cols)
{
    m_rows = rows;
    m_cols = cols;
    m_data.Resize(rows * cols, true);
    // Multiply accumulates into a freshly built matrix, so every element has to start at zero.
    for (double& v : m_data)
        v = 0.0;
}

void Matrix::Make(Matrix& out, u32 n, const char* option)
{
    out.SetZero(n, n);
    const bool identity = std::strcmp(option, "I") == 0 || std::strcmp(option, "ide") == 0;
    const bool hilbert = std::strcmp(option, "hil") == 0;
    const bool wilkinson = std::strcmp(option, "wil") == 0;
    for (u32 j = 0; j < n; ++j)
    {
        for (u32 i = 0; i < n; ++i)
        {
            // For n = 5 the Wilkinson diagonal runs 2, 1, 0, 1, 2, and the first Hilbert row is 1,
            // 1/2, 1/3, 1/4, 1/5.
            double v = 0.0;
            if (identity)
                v = i == j ? 1.0 : 0.0;
            else if (hilbert)
                v = 1.0 / double(i + j + 1);
            else if (wilkinson)
                v = i == j ? std::fabs(double(i) - double(n - 1) * 0.5) : (i + 1 == j || j + 1 == i ? 1.0 : 0.0);
            out(i, j) = v;
        }
    }
}

void Matrix::Copy(const Matrix& src, Matrix& dst)
{
    if (&src == &dst)
        return;
    dst.m_rows = src.m_rows;
    dst.m_cols = src.m_cols;
    dst.m_data.Assign(src.m_data);
}

void Matrix::Move(Matrix& src, Matrix& dst)
{
    // Without this return, clearing src at the end would wipe the matrix being moved onto itself.
    if (&src == &dst)
        return;
    dst.m_data = std::move(src.m_data);
    dst.m_rows = src.m_rows;
    dst.m_cols = src.m_cols;
    src.m_data.Free();
    src.m_rows = 0;
    src.m_cols = 0;
}

void Matrix::Transpose(const Matrix& src, Matrix& dst)
{
    Matrix t(src.m_cols, src.m_rows);
    for (u32 j = 0; j < src.m_cols; ++j)
        for (u32 i = 0; i < src.m_rows; ++i)
            t(j, i) = src(i, j);
    Move(t, dst);
}

void Matrix::Multiply(const Matrix& a, const Matrix& b, Matrix& out)
{
    Matrix r(a.m_rows, b.m_cols);
    for (u32 i = 0; i < a.m_rows; ++i)
        for (u32 j = 0; j < b.m_cols; ++j)
            for (u32 k = 0; k < a.m_cols; ++k)
                r(i, j) += a(i, k) * b(k, j);
    Move(r, out);
}

int Matrix::LUDecompose(const Matrix& a, Matrix& lu, Array<u32>& pivots)
{
    const u32 n = a.m_rows;
    Copy(a, lu);
    pivots.Resize(n, true);
    for (u32 i = 0; i < n; ++i)
        pivots[i] = i + 1; // a skipped column exchanges nothing
    int singular = 0;
    for (u32 i = 0; i + 1 < n; ++i)
    {
        u32 c = i;
        double largest = std::fabs(lu(i, i));
        for (u32 r = i + 1; r < n; ++r)
        {
            if (std::fabs(lu(r, i)) > largest)
            {
                largest = std::fabs(lu(r, i));
                c = r;
            }
        }
        // Everything from the diagonal down is zero here, so there is nothing to eliminate, and
        // dividing by the pivot would fail.
        if (largest == 0.0)
        {
            singular = 1;
            continue;
        }
        pivots[i] = c + 1;
        // Whole rows move, including multipliers already stored left of the diagonal, so L matches
        // the final row order and Solve can apply all exchanges up front.
        if (c != i)
            for (u32 k = 0; k < n; ++k)
                std::swap(lu(i, k), lu(c, k));
        for (u32 j = i + 1; j < n; ++j)
        {
            lu(j, i) /= lu(i, i);
            for (u32 k = i + 1; k < n; ++k)
                lu(j, k) -= lu(j, i) * lu(i, k);
        }
    }
    // The last column has no rows below it to eliminate; only its pivot is left to test. The guard
    // keeps n - 1 from wrapping for an empty matrix.
    if (n > 0)
    {
        if (lu(n - 1, n - 1) != 0.0)
            pivots[n - 1] = n;
        else
            singular = 1;
    }
    return singular;
}

int Matrix::Solve(const Matrix& lu, const Matrix& b, Matrix& x, const Array<u32>& pivots)
{
    // Copying b into x would overwrite the factors if x were lu, so the work goes through a
    // temporary.
    if (&x == &lu || &x == &b)
    {
        Matrix t;
        const int result = Solve(lu, b, t, pivots);
        Move(t, x);
        return result;
    }
    const u32 n = lu.m_rows;
    if (&lu == &b)
    {
        Make(x, n, "I");
        return 0;
    }
    Copy(b, x);
    // Exchanges are replayed in the order they were made, since later ones act on rows already
    // moved. Entries outside 1 to n exchange nothing.
    for (u32 i = 0; i < n && i < pivots.Count(); ++i)
    {
        const u32 p = pivots[i];
        if (p != i + 1 && p >= 1 && p <= n)
            for (u32 k = 0; k < x.m_cols; ++k)
                std::swap(x(i, k), x(p - 1, k));
    }
    for (u32 col = 0; col < x.m_cols; ++col)
    {
        // L's diagonal is an implied 1, so this pass does not divide. With the factors from the
        // example above and b = (3, 9), the exchange gives (9, 3) and this pass (9, -1.5); the
        // backward pass then gives (1, 1).
        for (u32 j = 0; j < n; ++j)
            for (u32 l = 0; l < j; ++l)
                x(j, col) -= lu(j, l) * x(l, col);
        for (u32 i = n; i-- > 0;)
        {
            for (u32 k = i + 1; k < n; ++k)
                x(i, col) -= lu(i, k) * x(k, col);
            x(i, col) /= lu(i, i);
        }
    }
    return 0;
}

u32 Matrix::ForwardSubstitute(const Matrix& t, Matrix& x, bool transposeUpper)
{
    const u32 n = x.m_rows;
    assert(t.m_rows >= n && t.m_cols >= n);
    for (u32 j = 0; j < n; ++j)
    {
        const double diagonal = t(j, j);
        if (diagonal == 0.0)
            return j + 1;
        for (u32 col = 0; col < x.m_cols; ++col)
        {
            double sum = x(j, col);
            // Rows above j are already solved in this column. Swapping the indices reads the upper
            // triangle as its transpose without building one.
            for (u32 l = 0; l < j; ++l)
                sum -= (transposeUpper ? t(l, j) : t(j, l)) * x(l, col);
            x(j, col) = sum / diagonal;
        }
    }
    return 0;
}

u32 Matrix::BackSubstitute(const Matrix& t, Matrix& x, bool transposeLower)
{
    const u32 n = x.m_rows;
    assert(t.m_rows >= n && t.m_cols >= n);
    for (u32 i = n; i-- > 0;)
    {
        const double diagonal = t(i, i);
        if (diagonal == 0.0)
            return i + 1;
        for (u32 col = 0; col < x.m_cols; ++col)
        {
            double sum = x(i, col);
            for (u32 k = i + 1; k < n; ++k)
                sum -= (transposeLower ? t(k, i) : t(i, k)) * x(k, col);
            x(i, col) = sum / diagonal;
        }
    }
    return 0;
}

u32 Matrix::SolveTriangular(const Matrix& t, const Matrix& b, Matrix& x, bool lower)
{
    // Only x aliasing t needs a temporary; when x is b, the copy does nothing and the solve runs
    // in place.
    if (&x == &t)
    {
        Matrix solved;
        const u32 result = SolveTriangular(t, b, solved, lower);
        Move(solved, x);
        return result;
    }
    Copy(b, x);
    // Both passes test the same diagonal, so once the forward pass completes, the backward one
    // cannot stop at a zero.
    if (const u32 stop = ForwardSubstitute(t, x, !lower))
        return stop;
    return BackSubstitute(t, x, lower);
}

int Matrix::Inverse(const Matrix& a, Matrix& out)
{
    Matrix lu;
    Array<u32> pivots;
    LUDecompose(a, lu, pivots);
    Matrix identity;
    Make(identity, a.m_rows, "I");
    return Solve(lu, identity, out, pivots);
}

// The fit needs at least five distinct x values for the normal matrix to be invertible; only the
// number of points is tested.
double PolyFit4(const Array<FitPoint>& points, Array<double>& coefficients)
{
    const u32 n = points.Count();
    if (n < 5)
        return -1.0;
    Matrix a(n, 5);
    Matrix b(n, 1);
    for (u32 i = 0; i < n; ++i)
    {
        const double x = points[i].x;
        double power = 1.0;
        // Row i holds the powers 0 to 4 of x: for x = 2 they are 1, 2, 4, 8, 16.
        for (u32 k = 0; k < 5; ++k)
        {
            a(i, k) = power;
            power *= x;
        }
        b(i, 0) = points[i].y;
    }
    // normal and inverse stay 5 x 5 however many points there are; t and pseudo are 5 x n, and c
    // is 5 x 1.
    Matrix t, normal, inverse, pseudo, c;
    Matrix::Transpose(a, t);
    Matrix::Multiply(t, a, normal);
    Matrix::Inverse(normal, inverse);
    Matrix::Multiply(inverse, t, pseudo);
    Matrix::Multiply(pseudo, b, c);

    coefficients.Resize(5, true);
    for (u32 k = 0; k < 5; ++k)
        coefficients[k] = c(k, 0);

    Matrix fitted;
    Matrix::Multiply(a, c, fitted);
    double residual = 0.0;
    for (u32 i = 0; i < n; ++i)
    {
        const double r = fitted(i, 0) - b(i, 0);
        residual += r * r;
    }
    return residual;
}
