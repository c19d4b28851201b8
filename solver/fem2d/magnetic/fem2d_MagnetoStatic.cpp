// Special members of the magnetostatic formulation object: the link matrix
// is the one buffer it owns, so assignment copies it row by row.
#include "fem2d_MagnetoStatic.h"

#include <algorithm>
#include <memory>

namespace {

// A copy of the n_cuts + 1 rows of n_cuts values (null for a null matrix).
double** copy_link_matrix(const double* const* rows, int n_cuts)
{
    if (rows == nullptr)
        return nullptr;
    n_cuts = std::max(n_cuts, 0);
    const int n_rows = n_cuts + 1;
    auto copy = std::make_unique<std::unique_ptr<double[]>[]>(n_rows);
    for (int i = 0; i < n_rows; ++i) {
        copy[i] = std::make_unique<double[]>(n_cuts);
        if (rows[i] != nullptr)
            std::copy(rows[i], rows[i] + n_cuts, copy[i].get());
    }
    double** const result = new double*[n_rows];
    for (int i = 0; i < n_rows; ++i)
        result[i] = copy[i].release();
    return result;
}

} // namespace

fem2d_MagnetoStatic& fem2d_MagnetoStatic::operator=(const fem2d_MagnetoStatic& other)
{
    if (this == &other)
        return *this;
    double** const links = copy_link_matrix(other.link_matrix, other.n_cuts);
    free_link_matrix();
    fem2d_sys = other.fem2d_sys;
    fem2d_mesh = other.fem2d_mesh;
    log_file = other.log_file;
    solution_file = other.solution_file;
    num_dofs = other.num_dofs;
    x = other.x;
    nonlinear_flag = other.nonlinear_flag;
    n_cuts = other.n_cuts;
    link_matrix = links;
    solution = other.solution;
    time = other.time;
    cancelled_ = other.cancelled_;
    return *this;
}

fem2d_MagnetoStatic::~fem2d_MagnetoStatic()
{
    free_link_matrix();
}

void fem2d_MagnetoStatic::renew_x(int n)
{
    release_x();
    x = new double[static_cast<std::size_t>(n > 0 ? n : 1)]();
}

void fem2d_MagnetoStatic::release_x()
{
    delete[] x;
    x = nullptr;
}

void fem2d_MagnetoStatic::free_link_matrix()
{
    if (link_matrix == nullptr)
        return;
    for (int i = 0; i <= n_cuts; ++i)
        delete[] link_matrix[i];
    delete[] link_matrix;
    link_matrix = nullptr;
}
