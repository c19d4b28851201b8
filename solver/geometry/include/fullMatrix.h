// A dense matrix of doubles stored column by column (element (i, j) at
// i + j * rows, as LAPACK expects). A matrix that does not own its storage
// is a proxy onto another's and never frees it.
#pragma once

#include "fullVector.h"

inline namespace shapel {

template <class scalar> class fullMatrix;

template <> class fullMatrix<double> {
public:
    bool _ownData = true;
    int _r = 0;
    int _c = 0;
    double* _data = nullptr;

    fullMatrix() = default;
    // r x c zeros.
    fullMatrix(int r, int c);
    // A proxy onto r x c values at data (not owned).
    fullMatrix(double* data, int r, int c) : _ownData(false), _r(r), _c(c), _data(data) {}
    fullMatrix(const fullMatrix& other);
    fullMatrix& operator=(const fullMatrix& other);
    ~fullMatrix();

    int size1() const { return _r; }
    int size2() const { return _c; }
    double* getDataPtr() { return _data; }
    const double* getDataPtr() const { return _data; }
    double operator()(int i, int j) const { return _data[i + j * _r]; }
    double& operator()(int i, int j) { return _data[i + j * _r]; }

    // Element-by-element copy (BLAS dcopy); a proxy prints and changes nothing.
    // False when refused.
    bool copy(const fullMatrix& other);
    // On this M x N matrix A: A's first min(M, N) columns become the left
    // singular vectors, S the singular values in decreasing order, V the N x N
    // right singular vectors as columns. False when LAPACK fails or V is a
    // proxy that cannot take the result.
    bool svd(fullMatrix& V, fullVector<double>& S);
};

} // namespace shapel
