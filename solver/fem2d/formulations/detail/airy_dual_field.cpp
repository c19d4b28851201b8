// The dual elastic road's element loop: the compliance stiffness and the
// body force's coupling of each included triangle, scattered through the
// local unknowns' places (a number, or a held value and its constants);
// the map, the text of the field, the energies, and the derivative of the
// system for the move of the sensitivity domains.
#include "formulations/detail/airy_dual.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem_Material.h"
#include "formulations/detail/airy_triangle.h"
#include "formulations/detail/elastic_sensitivity.h"
#include "tensor3.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace planix::formulations {

namespace {

constexpr int kRefusedType = 11;
constexpr int kRefusedCode = 1;
constexpr short kElasticity = 8; // material property of the elasticity matrix
// Expansion has room for four numbers, so one triangle gathers at most this many in
// lay_out_pattern. The factor must follow the size of Expansion's arrays.
constexpr int kMaxGlobal = 4 * kAiryDofs;
// The step of the move's central difference, relative to the moving
// triangles' shortest longest side. The held values integrate the loads
// along whole runs, so their third derivatives are large: at 1e-4 the
// difference erred by 2e-6 of the derivative, at 1e-6 (as O(h^2)) by
// 1e-10, while rounding adds about 1e-16 / 1e-6.
constexpr double kRelativeStep = 1e-6;
constexpr const char* kNoCompliance =
    "Elastic dual: the material of domain %d has no invertible elasticity matrix";
constexpr const char* kFieldHeader =
    "AiryStressFunction (per point: id, phi in N/m * m, dphi/dx and dphi/dy in N/m)\n";

// S = D^-1 of the material's plane elasticity matrix (Pa).
void compliance(const fem2d_Triangle* t, double S[3][3])
{
    fem_Material* m = t->domain->material;
    double D[3][3] = {};
    // A domain without a material leaves D at zero, which is singular, so it meets the same test
    // as a material whose matrix cannot be inverted.
    for (int i = 0; m && i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            D[i][j] = m->get_material(kElasticity, i, j);
    if (!corvex::invert3(D, 0.0, S))
        throw yException2D(kRefusedType, kRefusedCode, kNoCompliance, t->domain->id);
}

// One element's terms: K (twice the energy's quadratic form), f the
// coupling with the body force's stress and self its own integral.
struct Element {
    const fem2d_Triangle* triangle;
    double K[kAiryDofs][kAiryDofs];
    double f[kAiryDofs];
    double self;
};

// Moves the points along y by s times their speed (model units), and back
// when it goes.
class MovedPoints {
public:
    MovedPoints(const std::vector<fem2d_Point*>& points, const std::vector<double>& speed, double s)
        : points_(points), speed_(speed), s_(s)
    {
        shift(s_);
    }
    // The destructor also runs when an exception leaves the scope, for instance from hold_values
    // or compliance, so the mesh does not stay displaced.
    ~MovedPoints() { shift(-s_); }
    // A copy would shift the same points back a second time.
    MovedPoints(const MovedPoints&) = delete;
    MovedPoints& operator=(const MovedPoints&) = delete;

private:
    void shift(double s)
    {
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (points_[i] && i < speed_.size())
                points_[i]->y += s * speed_[i];
    }
    // Both vectors are held by reference and read again in the destructor, so they must outlive
    // the object and keep their contents. The index is the point id in both.
    const std::vector<fem2d_Point*>& points_;
    const std::vector<double>& speed_;
    double s_;
};

} // namespace

// A free unknown becomes its own number with weight 1 and no known part. A held value becomes its
// known part plus weighted constants, and with no constants n stays 0, so it reaches the system
// through known alone.
AiryDual::Expansion AiryDual::expansion(int point, int k) const
{
    Expansion e;
    const int slot = 3 * point + k;
    if (number_[slot] >= 0) {
        e.n = 1;
        e.number[0] = number_[slot];
        e.weight[0] = 1.0;
        return e;
    }
    const Held& h = held_[slot];
    e.known = h.known;
    for (int i = 0; i < h.count; ++i) {
        // The constants are numbered after the corners' unknowns: with 40 of those, constant 2 is
        // unknown 42.
        e.number[e.n] = n_point_unknowns_ + h.constant[i];
        e.weight[e.n++] = h.coefficient[i];
    }
    return e;
}

// Coordinates and held values are read afresh on each call, so a pass made while the points are
// moved sees the moved geometry. The element and its expansions are reused from triangle to
// triangle; a visitor must copy what it wants to keep.
template <typename Visit> void AiryDual::for_each_element(Visit visit) const
{
    const bool loaded = body_force_[0] != 0.0 || body_force_[1] != 0.0;
    Element el{};
    Expansion local[kAiryDofs];
    for (const fem2d_Triangle* t : triangles_) {
        double x[3], y[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = t->points[i]->x * unit_;
            y[i] = t->points[i]->y * unit_;
            for (int k = 0; k < 3; ++k)
                local[3 * i + k] = expansion(t->points[i]->id, k);
        }
        const AiryTriangle airy(x, y);
        double S[3][3];
        compliance(t, S);
        airy.stiffness(S, el.K);
        el.triangle = t;
        el.self = 0.0;
        // The element still carries the last triangle's terms, and without a body force coupling
        // is not called to overwrite them.
        std::fill(el.f, el.f + kAiryDofs, 0.0);
        if (loaded) {
            double sp[3][3][3] = {}; // V I at the sub-triangles' corners
            for (int k = 0; k < 3; ++k)
                for (int r = 0; r < 3; ++r) {
                    double cx, cy;
                    airy.sub_corner(k, r, cx, cy);
                    // V acts equally on both normal stresses and has no shear, so the third
                    // component stays 0. V is linear in x and y, which is why corner values are
                    // enough for the exact integral.
                    sp[k][r][0] = sp[k][r][1] = body_stress(cx, cy);
                }
            el.self = airy.coupling(S, sp, el.f);
        }
        visit(el, local);
    }
}

void AiryDual::lay_out_pattern()
{
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(n_unknowns_));
    for_each_element([&](const Element&, const Expansion* local) {
        int global[kMaxGlobal], n = 0;
        for (int d = 0; d < kAiryDofs; ++d)
            for (int i = 0; i < local[d].n; ++i)
                global[n++] = local[d].number[i];
        // Only columns right of the diagonal are kept: a triangle with unknowns 2, 5 and 7 gives
        // row 2 the columns 5 and 7, row 5 the column 7 and row 7 nothing.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (global[j] > global[i])
                    rows[global[i]].push_back(global[j]);
    });
    row_start_.assign(static_cast<std::size_t>(n_unknowns_) + 1, 0);
    columns_.clear();
    for (int r = 0; r < n_unknowns_; ++r) {
        std::vector<int>& row = rows[r];
        // Neighbouring triangles, and several local unknowns that share one constant, push the
        // same column repeatedly; the duplicates must go before the row's length is recorded.
        std::sort(row.begin(), row.end());
        row.erase(std::unique(row.begin(), row.end()), row.end());
        columns_.insert(columns_.end(), row.begin(), row.end());
        row_start_[r + 1] = static_cast<int>(columns_.size());
    }
    n_stored_ = static_cast<int>(columns_.size()) + n_unknowns_;
}

// The loads of the fixed displacements, int u . t over their sides: t_c is
// the change of (phi_y, -phi_x) along the side.
template <typename Add> void AiryDual::fixed_displacement_loads(Add add) const
{
    // A fixed displacement is constant along its side, so the integral reduces to the end values
    // of the gradient. Where two successive sides have the same displacement, their contributions
    // cancel at the shared corner.
    for (const auto& loop : loops_)
        for (const auto& b : loop)
            for (int c = 0; c < 2; ++c)
                if (!b.given[c] && b.fixed[c] != 0.0) {
                    // Slot 2 is phi_y and slot 1 is phi_x, and the y component works on -phi_x,
                    // hence the changed sign: fixed[1] = 0.001 adds -0.001 to phi_x at b and
                    // +0.001 at a.
                    const double u = c == 0 ? b.fixed[c] : -b.fixed[c];
                    add(b.b, c == 0 ? 2 : 1, u);
                    add(b.a, c == 0 ? 2 : 1, -u);
                }
}

void AiryDual::assemble(Fem_Matrix* matrix) const
{
    const int n = n_unknowns_;
    matrix->initiation(n, n_stored_ - n);
    std::copy(row_start_.begin(), row_start_.end(), matrix->row_start);
    std::copy(columns_.begin(), columns_.end(), matrix->col_index);
    // Maps a column to its place in terms for the row in hand. Only the entries that the row set
    // are put back to -1, which keeps the cost at the row's length instead of n.
    std::vector<int> slot(static_cast<std::size_t>(n), -1);
    for_each_element([&](const Element& el, const Expansion* local) {
        for (int d = 0; d < kAiryDofs; ++d)
            for (int i = 0; i < local[d].n; ++i) {
                const int row = local[d].number[i];
                const double w = local[d].weight[i];
                for (int k = row_start_[row]; k < row_start_[row + 1]; ++k)
                    slot[columns_[k]] = k;
                double rhs = -el.f[d];
                for (int e = 0; e < kAiryDofs; ++e) {
                    // Weights enter from both sides and known values go to the right-hand side.
                    // For one local unknown with K = 3, known 5 and coefficient 2 on a constant,
                    // the diagonal gains 2 * 3 * 2 = 12 and the right-hand side 2 * (-3 * 5) =
                    // -30.
                    const double kde = w * el.K[d][e];
                    rhs -= el.K[d][e] * local[e].known;
                    for (int j = 0; j < local[e].n; ++j) {
                        const int column = local[e].number[j];
                        // The loops visit each pair of local unknowns in both orders, so the lower
                        // half can be skipped. Two local unknowns tied to one constant put both
                        // cross terms on its diagonal.
                        if (column == row)
                            matrix->diagonal[row] += kde * local[e].weight[j];
                        else if (column > row)
                            matrix->terms[slot[column]] += kde * local[e].weight[j];
                    }
                }
                matrix->rhs[row] += w * rhs;
                for (int k = row_start_[row]; k < row_start_[row + 1]; ++k)
                    slot[columns_[k]] = -1;
            }
    });
    // The known part of a held value is left out here: its work with the displacement does not
    // depend on the unknowns.
    fixed_displacement_loads([&](int point, int k, double u) {
        const Expansion e = expansion(point, k);
        for (int i = 0; i < e.n; ++i)
            matrix->rhs[e.number[i]] += u * e.weight[i];
    });
}

void AiryDual::point_values(const double* x, bool known, std::vector<double>& out) const
{
    out.assign(number_.size(), 0.0);
    for (std::size_t p = 0; p < point_.size(); ++p) {
        if (body_of_point_[p] < 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            const Expansion e = expansion(static_cast<int>(p), k);
            // Without the known part only the linear dependence on x remains, which is what a
            // derivative of the unknowns needs.
            double v = known ? e.known : 0.0;
            for (int i = 0; i < e.n; ++i)
                v += e.weight[i] * x[e.number[i]];
            out[3 * p + k] = v;
        }
    }
}

void AiryDual::map(const double* x)
{
    point_values(x, true, values_);
}

void AiryDual::write(std::FILE* file) const
{
    std::fputs(kFieldHeader, file);
    // Needs the values from map or map_move; before either, values_ is empty.
    for (std::size_t p = 0; p < point_.size(); ++p)
        if (body_of_point_[p] >= 0)
            std::fprintf(file, "%d %.15e %.15e %.15e\n", static_cast<int>(p), values_[3 * p],
                         values_[3 * p + 1], values_[3 * p + 2]);
}

// Reads values_ as the field itself, so it belongs after map and before map_move, which replaces
// the field by its derivative.
double AiryDual::domain_energies() const
{
    for (fem2d_Domain* d = mesh_->domains ? mesh_->domains->head : nullptr; d; d = d->next)
        d->energy = 0.0;
    double total = 0.0;
    for_each_element([&](const Element& el, const Expansion*) {
        double v[kAiryDofs];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                v[3 * i + k] = values_[3 * el.triangle->points[i]->id + k];
        // The three terms complete a square. With K = 4, f = 2, self = 1 and v = -0.5 they give
        // 0.5 - 1 + 0.5 = 0, the case where phi's stress cancels the body force's.
        double e = 0.5 * el.self;
        for (int d = 0; d < kAiryDofs; ++d) {
            e += v[d] * el.f[d];
            for (int f = 0; f < kAiryDofs; ++f)
                e += 0.5 * v[d] * el.K[d][f] * v[f];
        }
        el.triangle->domain->energy += e;
        total += e;
    });
    return total;
}

// Forms b - K x element by element with the signs of assemble, so it vanishes up to rounding at
// the solution. The held values must already match the current coordinates.
void AiryDual::residual(const double* x, std::vector<double>& r) const
{
    r.assign(static_cast<std::size_t>(n_unknowns_), 0.0);
    for_each_element([&](const Element& el, const Expansion* local) {
        double v[kAiryDofs];
        for (int d = 0; d < kAiryDofs; ++d) {
            v[d] = local[d].known;
            for (int i = 0; i < local[d].n; ++i)
                v[d] += local[d].weight[i] * x[local[d].number[i]];
        }
        for (int d = 0; d < kAiryDofs; ++d) {
            double rho = -el.f[d];
            for (int e = 0; e < kAiryDofs; ++e)
                rho -= el.K[d][e] * v[e];
            for (int i = 0; i < local[d].n; ++i)
                r[local[d].number[i]] += local[d].weight[i] * rho;
        }
    });
    fixed_displacement_loads([&](int point, int k, double u) {
        const Expansion e = expansion(point, k);
        for (int i = 0; i < e.n; ++i)
            r[e.number[i]] += u * e.weight[i];
    });
}

// As b - K x stays zero while the points move, K dx equals its change at fixed x. That change is
// what the differences below measure.
std::vector<double> AiryDual::move_rhs(const double* x)
{
    const std::vector<double> speed = sensitivity_point_speeds(*mesh_);
    double step = 0.0;
    for (const fem2d_Triangle* t : triangles_) {
        const double w[3] = {speed[t->points[0]->id], speed[t->points[1]->id],
                             speed[t->points[2]->id]};
        if (w[0] == w[1] && w[1] == w[2] && w[0] == 0.0)
            continue;
        double longest = 0.0;
        for (int i = 0; i < 3; ++i) {
            const fem2d_Point* a = t->points[i];
            const fem2d_Point* b = t->points[(i + 1) % 3];
            longest = std::max(longest, std::hypot(a->x - b->x, a->y - b->y));
        }
        step = step == 0.0 ? longest : std::min(step, longest);
    }
    std::vector<double> rhs(static_cast<std::size_t>(n_unknowns_), 0.0);
    moved_values_.clear();
    // With no moving triangle the right-hand side is zero, and the empty moved_values_ makes
    // map_move add nothing.
    if (step == 0.0)
        return rhs;
    const double h = kRelativeStep * step;
    std::vector<double> r[2], v[2];
    for (int side = 0; side < 2; ++side) {
        const double s = side == 0 ? h : -h;
        MovedPoints moved(point_, speed, s);
        // The held values depend on the boundary's coordinates, so they are renewed after the
        // shift and before the residual and the point values that use them.
        hold_values();
        residual(x, r[side]);
        point_values(x, true, v[side]);
    }
    // The points are back, but the held values are still those of the last shifted side.
    hold_values();
    for (int i = 0; i < n_unknowns_; ++i)
        rhs[i] = (r[0][i] - r[1][i]) / (2.0 * h);
    moved_values_.assign(v[0].size(), 0.0);
    // Free unknowns have the same x on both sides and give 0 here; held values give the change of
    // their known part and coefficients at fixed constants.
    for (std::size_t i = 0; i < v[0].size(); ++i)
        moved_values_[i] = (v[0][i] - v[1][i]) / (2.0 * h);
    return rhs;
}

void AiryDual::map_move(const double* dx)
{
    point_values(dx, false, values_);
    for (std::size_t i = 0; i < moved_values_.size() && i < values_.size(); ++i)
        values_[i] += moved_values_[i];
}

} // namespace planix::formulations
