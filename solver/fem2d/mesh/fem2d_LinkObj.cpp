// Edge link record: copy of its terms and release of its arrays.
#include "fem2d_LinkObj.h"

#include <algorithm>

fem2d_LinkObj::fem2d_LinkObj(const fem2d_LinkObj& other)
{
    *this = other;
}

fem2d_LinkObj& fem2d_LinkObj::operator=(const fem2d_LinkObj& other)
{
    if (this == &other)
        return *this;
    const int n = std::max(other.n_link, 0);
    int* ids = n ? new int[n] : nullptr;
    double* coefs = n ? new double[n] : nullptr;
    if (n) {
        std::copy(other.cut_ids, other.cut_ids + n, ids);
        std::copy(other.coefficients, other.coefficients + n, coefs);
    }
    release();
    n_link = n;
    cut_ids = ids;
    coefficients = coefs;
    return *this;
}

fem2d_LinkObj::~fem2d_LinkObj()
{
    release();
}

// Frees the arrays and starts the other fields afresh.
void fem2d_LinkObj::release()
{
    delete[] cut_ids;
    delete[] coefficients;
    delete[] dofs;
    cut_ids = nullptr;
    coefficients = nullptr;
    dofs = nullptr;
    n_link = 0;
    link_dof = -1;
    value = 0.0;
    aux_int = 0;
    value_imag = 0.0;
}
