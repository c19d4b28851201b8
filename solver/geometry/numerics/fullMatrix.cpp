// Dense matrix and vector storage and the singular value decomposition
// through LAPACK's dgesvd (left vectors overwrite A, all right vectors).
#include "fullMatrix.h"

#include "detail/lapack.h"

#include <algorithm>
#include <cstdio>
#include <vector>

inline namespace shapel {

namespace {
constexpr const char* kProxyCopy =
    "fullMatrix::copy operation is prohibited for proxies, use setAll instead";
constexpr const char* kWrongArgument = "Wrong %d-th argument in SVD decomposition";
constexpr const char* kNoConvergence = "SVD did not converge";

double* zeros(int n)
{
    // The trailing parentheses set the entries to zero. A size of 0 or less gives null, which
    // delete[] accepts.
    return n > 0 ? new double[static_cast<std::size_t>(n)]() : nullptr;
}
} // namespace

fullVector<double>::fullVector(int r) : _r(r), _data(zeros(r)) {}

fullVector<double>::fullVector(const fullVector& other) : _r(other._r), _data(zeros(other._r))
{
    std::copy(other._data, other._data + _r, _data);
}

fullVector<double>& fullVector<double>::operator=(const fullVector& other)
{
    if (this == &other)
        return *this;
    // A vector that does not own its data is detached here and gets storage of its own, so
    // assignment does not write through to the borrowed memory, which is not freed either.
    if (!_ownData || _r != other._r) {
        if (_ownData)
            delete[] _data;
        _r = other._r;
        _data = zeros(_r);
        _ownData = true;
    }
    std::copy(other._data, other._data + _r, _data);
    return *this;
}

fullVector<double>::~fullVector()
{
    if (_ownData)
        delete[] _data;
}

fullMatrix<double>::fullMatrix(int r, int c) : _r(r), _c(c), _data(zeros(r * c)) {}

fullMatrix<double>::fullMatrix(const fullMatrix& other)
    : _r(other._r), _c(other._c), _data(zeros(other._r * other._c))
{
    std::copy(other._data, other._data + _r * _c, _data);
}

fullMatrix<double>& fullMatrix<double>::operator=(const fullMatrix& other)
{
    if (this != &other)
        copy(other);
    return *this;
}

fullMatrix<double>::~fullMatrix()
{
    if (_ownData)
        delete[] _data;
}

// Refuses to overwrite a proxy, that is, borrowed data, and returns false. Past that test _data is
// either owned or null, so the delete[] below cannot free borrowed memory.
bool fullMatrix<double>::copy(const fullMatrix& other)
{
    if (!_ownData && _data) {
        std::printf("%s", kProxyCopy);
        return false;
    }
    if (_r != other._r || _c != other._c || (!_data && other._r * other._c > 0)) {
        delete[] _data;
        _r = other._r;
        _c = other._c;
        _data = zeros(_r * _c);
        _ownData = true;
    }
    const int n = _r * _c;
    const int one = 1;
    if (n > 0)
        dcopy_(&n, other._data, &one, _data, &one);
    return true;
}

// Destroys this matrix's contents, as the left vectors are written over them. S must already have
// at least min(rows, columns) entries; V is resized by copy unless it is a proxy.
bool fullMatrix<double>::svd(fullMatrix& V, fullVector<double>& S)
{
    const int m = _r, n = _c;
    const int k = std::min(m, n);
    if (S.size() < k || !_data)
        return false;
    fullMatrix VT(n, n);
    // The least workspace that dgesvd accepts. For a 10 x 3 matrix, k is 3 and the size is max(9 +
    // 10, 15) = 19.
    const int lwork = std::max(3 * k + std::max(m, n), 5 * k);
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)), 0.0);
    const int lda = std::max(m, 1);
    const int ldvt = std::max(n, 1);
    // With "O" as the first job LAPACK does not reference U, but its leading dimension must still
    // be at least 1.
    const int ldu = 1;
    double unusedU = 0.0;
    int info = 0;
    dgesvd_("O", "A", &m, &n, _data, &lda, S.getDataPtr(), &unusedU, &ldu, VT.getDataPtr(), &ldvt,
            work.data(), &lwork, &info);
    // LAPACK returns the right vectors as the rows of VT; transposing puts them in the columns of
    // V, where a caller reads vector k as V(i, k).
    fullMatrix transposed(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            transposed(i, j) = VT(j, i);
    // V is written before info is examined, so its values may be used only when the method returns
    // true.
    const bool copied = V.copy(transposed);
    // A negative info names the rejected argument by its position; a positive one means that the
    // iteration did not converge.
    if (info < 0) {
        std::printf(kWrongArgument, -info);
        return false;
    }
    if (info > 0) {
        std::printf("%s", kNoConvergence);
        return false;
    }
    return copied;
}

} // namespace shapel
