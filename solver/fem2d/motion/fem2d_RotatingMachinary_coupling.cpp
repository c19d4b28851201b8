// Mortar coupling of a rotating machine at one position: D (slave hat
// functions against each other), M (moved master hat functions against
// slave ones) and the projection R from D R[i] = M[i]. D is symmetric
// positive definite (a 1-D mass matrix) and does not depend on the
// position. Along the interface it is tridiagonal (closed by one corner
// entry on a full circle): it is factorised once per set-up in that form
// and every master row costs O(ns); any other pattern takes a dense
// Cholesky factor. Also the side vectors of a
// coupled solution, the twins' motion and the rotor speed law.
#include "fem2d_RotatingMachinary.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_MortarNode.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kErrorType = 11;
constexpr int kSingularCode = 26;
constexpr const char* kSingular =
    "Mortar coupling: the slave interface matrix is not positive definite (row %d)";

using Rows = std::vector<std::vector<double>>;

int moving_number(const fem2d_Point& p)
{
    return p.mech_dof_numbers[0];
}

int stationary_number(const fem2d_Point& p)
{
    return p.mech_dof_numbers[1];
}

bool index_below(int k, int n)
{
    return k >= 0 && k < n;
}

void zero_rows(double** rows, int n_rows, int n_columns)
{
    for (int i = 0; i < n_rows; ++i)
        for (int j = 0; j < n_columns; ++j)
            rows[i][j] = 0.0;
}

// Lower Cholesky factor of the n x n matrix D (row-major in l).
std::vector<double> cholesky(double** D, int n)
{
    std::vector<double> l(static_cast<std::size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
        double d = D[j][j];
        for (int k = 0; k < j; ++k)
            d -= l[j * n + k] * l[j * n + k];
        if (!(d > 0.0))
            throw yException2D(kErrorType, kSingularCode, kSingular, j);
        const double ljj = std::sqrt(d);
        l[j * n + j] = ljj;
        for (int i = j + 1; i < n; ++i) {
            double s = D[i][j];
            for (int k = 0; k < j; ++k)
                s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / ljj;
        }
    }
    return l;
}

// Solves L L^T r = m in place (r holds m on entry).
void cholesky_solve(const std::vector<double>& l, int n, double* r)
{
    for (int i = 0; i < n; ++i) {
        double s = r[i];
        for (int k = 0; k < i; ++k)
            s -= l[i * n + k] * r[k];
        r[i] = s / l[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = r[i];
        for (int k = i + 1; k < n; ++k)
            s -= l[k * n + i] * r[k];
        r[i] = s / l[i * n + i];
    }
}

// The slave rows in their order along the interface when D is the mass
// matrix of a chain (each row joined to at most two others, all in one
// path) or of a closed loop; empty otherwise. `closed` tells which.
std::vector<int> interface_order(double** D, int n, bool& closed)
{
    std::vector<std::array<int, 2>> next(static_cast<std::size_t>(n), {-1, -1});
    for (int j = 0; j < n; ++j) {
        int count = 0;
        for (int k = 0; k < n; ++k) {
            if (k == j || (D[j][k] == 0.0 && D[k][j] == 0.0))
                continue;
            if (count == 2)
                return {};
            next[j][count++] = k;
        }
    }
    int start = 0;
    for (int j = 0; j < n; ++j)
        if (next[j][1] < 0) {
            start = j;
            break;
        }
    std::vector<int> order;
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    for (int prev = -1, at = start; at >= 0 && !seen[at];) {
        seen[at] = 1;
        order.push_back(at);
        const int step = next[at][0] != prev ? next[at][0] : next[at][1];
        prev = at;
        at = step;
    }
    if (static_cast<int>(order.size()) != n)
        return {};
    closed = n > 2 && next[order.back()][1] >= 0 &&
             (next[order.back()][0] == start || next[order.back()][1] == start);
    return order;
}

// D in tridiagonal storage along the interface, closed by the corner
// entry e = D[first][last] on a loop, factorised once (Thomas) with the
// loop's corner taken out by the Sherman-Morrison formula:
// D = T + u v^T, u = (g, 0 .. 0, e), v = (1, 0 .. 0, e / g), g = -D[first][first].
class ChainSolver {
public:
    ChainSolver(double** D, std::vector<int> order, bool closed)
        : order_(std::move(order)), n_(int(order_.size()))
    {
        std::vector<double> lower(n_, 0.0), diagonal(n_), upper(n_, 0.0);
        for (int i = 0; i < n_; ++i) {
            diagonal[i] = D[order_[i]][order_[i]];
            if (i + 1 < n_) {
                upper[i] = D[order_[i]][order_[i + 1]];
                lower[i + 1] = D[order_[i + 1]][order_[i]];
            }
        }
        if (closed) {
            corner_ = D[order_[n_ - 1]][order_[0]];
            gamma_ = -diagonal[0];
            diagonal[0] -= gamma_;
            diagonal[n_ - 1] -= corner_ * corner_ / gamma_;
        }
        factorise(lower, diagonal, upper);
        if (closed) {
            z_.assign(n_, 0.0);
            z_[0] = gamma_;
            z_[n_ - 1] = corner_;
            substitute(z_.data());
        }
        work_.resize(n_);
    }

    // r := D^-1 r for a row of slave values in slave numbering.
    void solve(double* r)
    {
        for (int i = 0; i < n_; ++i)
            work_[i] = r[order_[i]];
        substitute(work_.data());
        if (!z_.empty()) {
            const double factor = (work_[0] + corner_ * work_[n_ - 1] / gamma_) /
                                  (1.0 + z_[0] + corner_ * z_[n_ - 1] / gamma_);
            for (int i = 0; i < n_; ++i)
                work_[i] -= factor * z_[i];
        }
        for (int i = 0; i < n_; ++i)
            r[order_[i]] = work_[i];
    }

private:
    // Thomas elimination: pivots d_ and multipliers l_ of T = L U.
    void factorise(const std::vector<double>& lower, const std::vector<double>& diagonal,
                   const std::vector<double>& upper)
    {
        d_.resize(n_);
        l_.assign(n_, 0.0);
        upper_ = upper;
        for (int i = 0; i < n_; ++i) {
            double d = diagonal[i];
            if (i > 0) {
                l_[i] = lower[i] / d_[i - 1];
                d -= l_[i] * upper_[i - 1];
            }
            if (!(d > 0.0))
                throw yException2D(kErrorType, kSingularCode, kSingular, order_[i]);
            d_[i] = d;
        }
    }
    void substitute(double* r) const
    {
        for (int i = 1; i < n_; ++i)
            r[i] -= l_[i] * r[i - 1];
        r[n_ - 1] /= d_[n_ - 1];
        for (int i = n_ - 2; i >= 0; --i)
            r[i] = (r[i] - upper_[i] * r[i + 1]) / d_[i];
    }

    std::vector<int> order_;
    int n_;
    double corner_ = 0.0, gamma_ = 1.0;
    std::vector<double> d_, l_, upper_, z_, work_;
};

// R[i] := D^-1 M[i] for every master row: along the interface when D is a
// chain or a loop (O(ns) per row), else through a dense Cholesky factor.
void project(double** D, double** M, double** R, int nm, int ns)
{
    if (ns == 0)
        return;
    for (int i = 0; i < nm; ++i)
        for (int j = 0; j < ns; ++j)
            R[i][j] = M[i][j];
    bool closed = false;
    std::vector<int> order = interface_order(D, ns, closed);
    if (!order.empty()) {
        ChainSolver chain(D, std::move(order), closed);
        for (int i = 0; i < nm; ++i)
            chain.solve(R[i]);
        return;
    }
    const std::vector<double> l = cholesky(D, ns);
    for (int i = 0; i < nm; ++i)
        cholesky_solve(l, ns, R[i]);
}

fem2d_Point* first_point(const Fem2d_Mesh* mesh)
{
    return mesh && mesh->points ? mesh->points->head : nullptr;
}

void add_entries(const std::vector<fem2d_Point*>& linked, const std::vector<double>& weights,
                 double* row, int ns)
{
    for (std::size_t k = 0; k < linked.size() && k < weights.size(); ++k) {
        const int j = stationary_number(*linked[k]);
        if (index_below(j, ns))
            row[j] += weights[k];
    }
}

// The reverse fold's column of a linked point: the extra column ns for the
// periodic image of the start point.
void add_folded(const std::vector<fem2d_Point*>& linked, const std::vector<double>& weights,
                std::vector<double>& row, int ns)
{
    for (std::size_t k = 0; k < linked.size() && k < weights.size(); ++k) {
        const int j = linked[k]->link ? ns : stationary_number(*linked[k]);
        if (index_below(j, ns + 1))
            row[j] += weights[k];
    }
}

// F[a][b] - F[a][n_b] [b = b*] - F[n_a][b] [a = a*] + F[n_a][n_b] [both].
double fold(const Rows& F, int a, int b, int a_star, int b_star, int n_a, int n_b)
{
    double v = F[a][b];
    if (b == b_star)
        v -= F[a][n_b];
    if (a == a_star)
        v -= F[n_a][b];
    if (a == a_star && b == b_star)
        v += F[n_a][n_b];
    return v;
}

// Steps 1 and 2 of a motion of the twins: the moved flags cleared, then
// every point of a mortar-master triangle moved once through `move`.
template <class Move> void move_twins(Fem2d_Mesh* mesh, int step, Move move)
{
    for (fem2d_Point* p = first_point(mesh); p; p = p->next)
        p->has_moved = false;
    if (!mesh || !mesh->triangles)
        return;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->mortar_master())
            continue;
        for (fem2d_Point* p : t->points) {
            if (p->has_moved)
                continue;
            if (step == 1 || !p->moved) {
                delete p->moved;
                p->moved = new fem2d_Point(p->id, p->x, p->y);
            }
            move(*p->moved);
            p->has_moved = true;
        }
    }
}

} // namespace

void fem2d_RotatingMachinary::mortar_coupling_setup(double** D, double** M, double** R,
                                                    fem2d_Coupling* c)
{
    const int nm = c->num_master_dofs();
    const int ns = c->num_slave_dofs();
    zero_rows(R, nm, ns);
    zero_rows(M, nm, ns);
    zero_rows(D, ns, ns);
    for (fem2d_Point* p = first_point(c->mesh); p; p = p->next) {
        const fem2d_MortarNode* node = p->mortar_node;
        if (!node)
            continue;
        if (node->mortar_link_side() == 0 && index_below(moving_number(*p), nm))
            add_entries(node->coupled, node->weights, M[moving_number(*p)], ns);
        else if (node->mortar_link_side() == 1 && index_below(stationary_number(*p), ns))
            add_entries(node->coupled, node->weights, D[stationary_number(*p)], ns);
    }
    project(D, M, R, nm, ns);
}

void fem2d_RotatingMachinary::mortar_coupling_setup_reverse(double** D, double** M, double** R,
                                                            fem2d_Coupling* c)
{
    const int nm = c->num_master_dofs();
    const int ns = c->num_slave_dofs();
    zero_rows(R, nm, ns);
    zero_rows(D, ns, ns);
    const auto zeros = [](int rows, int columns) {
        return Rows(static_cast<std::size_t>(rows),
                    std::vector<double>(static_cast<std::size_t>(columns), 0.0));
    };
    Rows B = zeros(nm + 1, ns + 1), C = zeros(nm + 1, ns + 1), A = zeros(ns + 1, ns + 1);
    int s_star = 0, m_star = 0;
    for (fem2d_Point* p = first_point(c->mesh); p; p = p->next) {
        const fem2d_MortarNode* node = p->mortar_node;
        if (!node)
            continue;
        if (node->mortar_link_side() == 0) {
            if (p->link)
                m_star = moving_number(*p);
            const int i = p->link ? nm : moving_number(*p);
            if (!index_below(i, nm + 1))
                continue;
            add_folded(node->coupled_pos, node->weights_pos, B[i], ns);
            add_folded(node->coupled_neg, node->weights_neg, C[i], ns);
        } else {
            if (p->link)
                s_star = stationary_number(*p);
            const int j = p->link ? ns : stationary_number(*p);
            if (index_below(j, ns + 1))
                add_folded(node->coupled, node->weights, A[j], ns);
        }
    }
    for (int i = 0; i <= nm; ++i)
        for (int j = 0; j <= ns; ++j)
            B[i][j] -= C[i][j];
    for (int i = 0; i < nm; ++i)
        for (int j = 0; j < ns; ++j)
            M[i][j] = fold(B, i, j, m_star, s_star, nm, ns);
    for (int j = 0; j < ns; ++j)
        for (int k = 0; k < ns; ++k)
            D[j][k] = fold(A, j, k, s_star, s_star, ns, ns);
    project(D, M, R, nm, ns);
}

void fem2d_RotatingMachinary::generate_total_sol(double* a, double* b, const double* xc, double** R,
                                                 fem2d_Coupling* c)
{
    const int nm = c->num_master_dofs();
    const int ns = c->num_slave_dofs();
    const int nst = c->num_stationary_dofs();
    const int nmv = c->num_moving_dofs();
    for (int j = 0; j < ns; ++j) {
        double s = 0.0;
        for (int i = 0; i < nm; ++i)
            s += R[i][j] * xc[i];
        b[j] = s;
    }
    for (int i = 0; i < nm; ++i)
        a[i] = xc[i];
    for (int t = 0; t < nst; ++t)
        b[ns + t] = xc[nm + t];
    for (int v = 0; v < nmv; ++v)
        a[nm + v] = xc[nm + nst + v];
}

void fem2d_RotatingMachinary::update_mesh_rotation(double angle, double cx_, double cy_, int step)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    move_twins(mesh, step, [&](fem2d_Point& twin) {
        const double dx = twin.x - cx_;
        const double dy = twin.y - cy_;
        twin.x = cx_ + c * dx - s * dy;
        twin.y = cy_ + s * dx + c * dy;
    });
}

void fem2d_RotatingMachinary::update_mesh_translation(double dx, double dy, int step)
{
    move_twins(mesh, step, [&](fem2d_Point& twin) {
        twin.x += dx;
        twin.y += dy;
    });
}

double fem2d_RotatingMachinary::update_anglevelocity(double J, double b, double T, double t)
{
    // Without friction the rotor accelerates uniformly: the limit b -> 0.
    if (b == 0.0)
        return T * t / J;
    return T / b * (1.0 - std::exp(-b * t / J));
}
