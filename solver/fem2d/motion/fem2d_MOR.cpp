// The reduced-order model record: construction, the numbering of the
// unknowns the basis vectors run over, the parameter sample rows, fields
// restored from the coordinates, and the release of what it owns. The
// basis is built in fem2d_MOR_basis.cpp, the files in fem2d_MOR_files.cpp.
#include "fem2d_MOR.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem_Param.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"

#include <algorithm>
#include <cstdio>

namespace {

// The count must be the one the rows were allocated with. The pointer is taken by reference and
// set to null, and null rows are accepted.
template <class T> void free_rows(T**& rows, int count)
{
    if (rows)
        for (int i = 0; i < count; ++i)
            delete[] rows[i];
    delete[] rows;
    rows = nullptr;
}

constexpr const char* kLabelLine = "labels[%d][%d]: %d\n";
constexpr const char* kParamLine = "%s (%d): %f\n";
constexpr int kParameterCountType = 11;
constexpr int kParameterCountCode = 1053001;
constexpr const char* kParameterCount = "the number of parameters does not match!";

using cplx = std::complex<double>;

// Callers pass 0 rows while their array is not allocated, so any row is refused then instead of
// reading through null.
void check_row(int row, int rows)
{
    if (row < 0 || row >= rows)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "Reduced-order model: sample row %d outside the %d rows", row, rows);
}

// The trailing () zeroes the row pointers and the entries, so unset coordinates read as 0. A
// length of 0 still gives one entry per row. Release with free_rows() and the same count.
template <class T> T** new_rows(int count, int length)
{
    T** rows = new T*[static_cast<std::size_t>(count)]();
    for (int i = 0; i < count; ++i)
        rows[i] = new T[static_cast<std::size_t>(length > 0 ? length : 1)]();
    return rows;
}

} // namespace

// With dofs_from_mesh the system and the mesh are used at once, so both must already hold their
// lists.
fem2d_MOR::fem2d_MOR(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, bool dofs_from_mesh_)
    : sys(sys_), mesh(mesh_), dofs_from_mesh(dofs_from_mesh_)
{
    if (dofs_from_mesh)
        init_dof();
}

// The row counts come from num_basis and num_samples: neither may change while its arrays exist.
// The system, the mesh and the parameters are not owned and stay.
fem2d_MOR::~fem2d_MOR()
{
    free_rows(complex_basis, num_basis);
    free_rows(real_basis, num_basis);
    free_rows(complex_coords, num_samples);
    free_rows(real_coords, num_samples);
    free_rows(labels, num_samples);
    delete force_table;
    delete torque_table;
}

// The points get their master-slave and Dirichlet references first, then the unknowns are
// initiated from a temporary list of both kinds of condition, then they are numbered. The count is
// valid only after that last step.
void fem2d_MOR::init_dof()
{
    fem2d_DofList list(sys, mesh);
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    {
        planix_detail::LocalBndcdList local;
        sys->bndcd_list->copy_dirichlet_to(local.list);
        sys->bndcd_list->copy_matching_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
    num_dofs = list.num_dofs();
}

// Makes one row for each combination of the samples of the bound parameters. Without a bound
// parameter the product stays 1: a single row with no labels in use.
void fem2d_MOR::allocate_reduced_solution_labels(std::vector<fem_Param*> parameters)
{
    if (labels || !params.empty())
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "Reduced-order model: the sample rows are allocated once per model");
    std::vector<int> counts;
    long long rows = 1;
    for (fem_Param* p : parameters)
        if (p && p->is_bound) {
            if (p->num_samples() < 1)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                                   "Reduced-order model: swept parameter %s has %d samples",
                                   p->name(), p->num_samples());
            rows *= p->num_samples();
            // Checked after each factor: the product before it is at most 1e8, so multiplying by
            // one more int cannot overflow a long long.
            if (rows > 100000000)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                                   "Reduced-order model: more than 1e8 sample rows");
            params.push_back(p);
            counts.push_back(p->num_samples());
        }
    num_params = static_cast<int>(params.size());
    num_samples = static_cast<int>(rows);
    labels = new_rows<std::uint32_t>(num_samples, num_params);
    // The row length is the current num_basis, so the basis has to exist before this call.
    if (is_complex)
        complex_coords = new_rows<cplx>(num_samples, num_basis);
    else
        real_coords = new_rows<double>(num_samples, num_basis);
    // Sample counts of 2 and 3 give the rows (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
    std::vector<int> r(counts.size(), 0);
    for (int j = 0; j < num_samples; ++j) {
        for (int k = 0; k < num_params; ++k) {
            labels[j][k] = static_cast<std::uint32_t>(r[static_cast<std::size_t>(k)]);
            if (!is_complex)
                std::printf(kLabelLine, j, k, r[static_cast<std::size_t>(k)]);
        }
        // Odometer, the first parameter fastest.
        for (std::size_t k = 0; k < r.size(); ++k) {
            if (++r[k] < counts[k])
                break;
            r[k] = 0;
        }
    }
}

// Puts the parameters at the samples of one row. The list must have the same bound parameters in
// the same order as at allocation, because labels are matched by position among the bound ones;
// only a surplus is detected.
void fem2d_MOR::update_params(int row, std::vector<fem_Param*> parameters)
{
    check_row(row, labels ? num_samples : 0);
    param_values.clear();
    int i = 0;
    for (fem_Param* p : parameters) {
        if (!p || !p->is_bound)
            continue;
        if (i >= num_params)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                               "Reduced-order model: more swept parameters than the %d of the rows",
                               num_params);
        const int label = static_cast<int>(labels[row][i]);
        const double v = p->sample(label);
        // Writes through to the variable the parameter stands for, so the change is seen outside
        // the model.
        if (p->value_ptr)
            *p->value_ptr = v;
        param_values.push_back(v);
        std::printf(kParamLine, p->name(), label, v);
        ++i;
    }
}

// Sums the basis vectors weighted by the row's coordinates. `out` is indexed by unknown, not by
// point, and needs num_dofs entries.
void fem2d_MOR::restore_solution(int row, std::complex<double>* out)
{
    check_row(row, complex_coords ? num_samples : 0);
    for (int i = 0; i < num_dofs; ++i) {
        cplx sum = 0.0;
        for (int j = 0; j < num_basis; ++j)
            sum += complex_basis[j][i] * complex_coords[row][j];
        out[i] = sum;
    }
}

void fem2d_MOR::restore_solution(int row, double* out)
{
    check_row(row, real_coords ? num_samples : 0);
    // Vector by vector: each out[i] still sums its terms from j = 0 up.
    std::fill(out, out + std::max(num_dofs, 0), 0.0);
    for (int j = 0; j < num_basis; ++j) {
        // One basis vector is read from end to end before the next, which keeps memory access
        // sequential.
        const double* basis = real_basis[j];
        const double c = real_coords[row][j];
        for (int i = 0; i < num_dofs; ++i)
            out[i] += basis[i] * c;
    }
}

void fem2d_MOR::evaluate_field(double* values, int count, std::complex<double>* out)
{
    if (count != num_params)
        throw yException2D(kParameterCountType, kParameterCountCode, "%s", kParameterCount);
    if (num_basis > 0 && !complex_basis)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "Reduced-order model: evaluating a field needs the complex basis");
    std::vector<cplx> c(static_cast<std::size_t>(num_basis), cplx(0.0));
    if (count == 1 && complex_coords) {
        // With a single parameter row j carries label j, so a sample index can be used directly as
        // a row of complex_coords.
        const fem_Param& param = *params[0];
        const int m = param.num_samples();
        const double p = values[0];
        // These defaults also serve a value below the first sample: it takes row 0 unchanged. At
        // or above the last sample it takes the last row, so nothing is extrapolated.
        int lo = 0, hi = 0;
        double w_hi = 0.0;
        if (p >= param.sample(m - 1)) {
            lo = hi = m - 1;
        } else if (p >= param.sample(0)) {
            // Needs the samples in ascending order; the half-open intervals give a value that
            // equals a sample to exactly one of them.
            for (int i = 0; i + 1 < m; ++i) {
                const double s0 = param.sample(i), s1 = param.sample(i + 1);
                if (s0 <= p && p < s1) {
                    lo = i;
                    hi = i + 1;
                    // Samples 10 and 20 with p = 14 give 0.4, so the upper row counts 0.4 and the
                    // lower 0.6.
                    w_hi = (p - s0) / (s1 - s0);
                    break;
                }
            }
        }
        for (int j = 0; j < num_basis; ++j)
            c[static_cast<std::size_t>(j)] =
                w_hi * complex_coords[hi][j] + (1.0 - w_hi) * complex_coords[lo][j];
    }
    for (int i = 0; i < num_dofs; ++i) {
        cplx sum = 0.0;
        for (int j = 0; j < num_basis; ++j)
            sum += complex_basis[j][i] * c[static_cast<std::size_t>(j)];
        out[i] = sum;
    }
}
