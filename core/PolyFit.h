#pragma once

#include "core/Array.h"

// A small dense matrix of doubles, column-major: element (i, j) at i + j * rows. A default
// matrix is 0 x 0 without storage. Outputs may alias inputs; results are built aside and moved in.
class Matrix
{
public:
    Matrix() = default;
    Matrix(u32 rows, u32 cols);

    u32 Rows() const { return m_rows; }
    u32 Cols() const { return m_cols; }
    double& operator()(u32 i, u32 j) { return m_data[i + j * m_rows]; }
    double operator()(u32 i, u32 j) const { return m_data[i + j * m_rows]; }
    // Resizes to rows x cols, all zeros.
    void SetZero(u32 rows, u32 cols);

    // n x n by option, compared exactly: "I" or "ide" identity, "hil" Hilbert 1/(i + j + 1),
    // "wil" Wilkinson (1 beside the diagonal, |i - (n - 1)/2| on it); anything else zeros.
    static void Make(Matrix& out, u32 n, const char* option);
    static void Copy(const Matrix& src, Matrix& dst);
    // dst takes src's storage; src is left 0 x 0.
    static void Move(Matrix& src, Matrix& dst);
    static void Transpose(const Matrix& src, Matrix& dst);
    static void Multiply(const Matrix& a, const Matrix& b, Matrix& out);
    // Doolittle with partial pivoting on a copy of the square matrix a: L below the diagonal
    // (unit diagonal implied), U on and above. pivots[i] (1-based) names the row exchanged with
    // row i. Returns 1 when the matrix is singular, else 0.
    static int LUDecompose(const Matrix& a, Matrix& lu, Array<u32>& pivots);
    // Solves a * x = b for every column of b from the factorisation; returns 0. A singular
    // factorisation divides by its zero pivot, giving non-finite values.
    static int Solve(const Matrix& lu, const Matrix& b, Matrix& x, const Array<u32>& pivots);
    // Through LUDecompose and Solve with the identity; the singular flag is not consulted.
    static int Inverse(const Matrix& a, Matrix& out);

    // Triangular solves in place on every column of x, with a triangular factor t (square, as
    // many rows as x) including its diagonal. Forward substitution solves L y = x from the top,
    // L being t's lower triangle or, with transposeUpper, the transpose of its upper one;
    // backward substitution solves U y = x from the bottom, U being t's upper triangle or, with
    // transposeLower, the transpose of its lower one. Each stops at the first zero on the
    // diagonal, leaving that row and the rest as they were, and answers that row + 1; 0 when
    // every row was solved.
    static u32 ForwardSubstitute(const Matrix& t, Matrix& x, bool transposeUpper);
    static u32 BackSubstitute(const Matrix& t, Matrix& x, bool transposeLower);
    // x = b, then both substitutions in turn with the one triangle of t: with lower, L then its
    // transpose (solving L * transpose(L) * x = b); otherwise the transpose of U, then U. Answers
    // the first substitution's stop when it stopped, else the second's.
    static u32 SolveTriangular(const Matrix& t, const Matrix& b, Matrix& x, bool lower);

private:
    Array<double> m_data;
    u32 m_rows = 0;
    u32 m_cols = 0;
};

struct FitPoint
{
    double x = 0.0;
    double y = 0.0;
};

// Least-squares c0 + c1 x + c2 x^2 + c3 x^3 + c4 x^4 through the points, by the normal equations.
// coefficients is resized to 5 (keeping its tag). Returns the sum of squared residuals, or -1
// with coefficients untouched when there are fewer than 5 points.
double PolyFit4(const Array<FitPoint>& points, Array<double>& coefficients);
