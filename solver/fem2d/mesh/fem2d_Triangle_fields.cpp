// Fields inside one triangle from nodal, quadratic-edge and Whitney edge
// values. Reference triangle (0,0), (1,0), (0,1); a reference gradient
// (a, b) maps to G (a, b) with G = J^-T (fem_Jacobian2::jinv). When a vertex
// has moved, the map is taken from the moved positions while the values are
// still looked up with the triangle's own ids.
#include "fem2d_Triangle.h"

#include "fem2d_Edge.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem_Jacobian2.h"

namespace {

// Reference gradients of N0 = 1 - xi - eta, N1 = xi, N2 = eta.
constexpr double kNodalGrad[3][2] = {{-1.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};

const fem2d_Point* geometry_point(const fem2d_Point* p)
{
    return (p->has_moved && p->moved) ? p->moved : p;
}

fem_Jacobian2 geometry_jacobian(const fem2d_Triangle& t)
{
    return fem_Jacobian2(geometry_point(t.points[0]), geometry_point(t.points[1]),
                         geometry_point(t.points[2]));
}

// v += c G (a, b)
void add_mapped(const fem_Jacobian2& jac, double c, double a, double b, double* v)
{
    v[0] += c * (jac.jinv[0][0] * a + jac.jinv[0][1] * b);
    v[1] += c * (jac.jinv[1][0] * a + jac.jinv[1][1] * b);
}

// Reference gradients of the quadratic edge functions Q0 = xi (1 - xi - eta),
// Q1 = eta (1 - xi - eta), Q2 = xi eta.
void quadratic_grad(int e, double xi, double eta, double g[2])
{
    switch (e) {
    case 0:
        g[0] = 1.0 - 2.0 * xi - eta;
        g[1] = -xi;
        break;
    case 1:
        g[0] = -eta;
        g[1] = 1.0 - xi - 2.0 * eta;
        break;
    default:
        g[0] = eta;
        g[1] = xi;
        break;
    }
}

// Whitney functions W_ij = N_i grad N_j - N_j grad N_i for (0,1), (0,2), (1,2).
void whitney(int e, double xi, double eta, double w[2])
{
    switch (e) {
    case 0:
        w[0] = 1.0 - eta;
        w[1] = xi;
        break;
    case 1:
        w[0] = eta;
        w[1] = 1.0 - xi;
        break;
    default:
        w[0] = -eta;
        w[1] = xi;
        break;
    }
}

// Quadratic edge functions in use: the regions of this library carry no
// edge unknowns (their per-element edge count is always 0).
int quadratic_edge_count(const fem2d_Triangle&)
{
    return 0;
}

// v += sum_e c_e G W_e(xi, eta); nothing when every c_e is exactly 0.
void add_whitney(const fem_Jacobian2& jac, const double c[3], double xi, double eta, double* v)
{
    if (c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0)
        return;
    for (int e = 0; e < 3; ++e) {
        double w[2];
        whitney(e, xi, eta, w);
        add_mapped(jac, c[e], w[0], w[1], v);
    }
}

void grad_with(const fem2d_Triangle& t, const fem_Jacobian2& jac, double* v, double xi, double eta,
               const double* nodal, const double* edge2)
{
    v[0] = 0.0;
    v[1] = 0.0;
    for (int k = 0; k < 3; ++k)
        add_mapped(jac, nodal[t.points[k]->id], kNodalGrad[k][0], kNodalGrad[k][1], v);
    const int n_quadratic = quadratic_edge_count(t);
    for (int e = 0; e < n_quadratic; ++e) {
        double g[2];
        quadratic_grad(e, xi, eta, g);
        add_mapped(jac, edge2[t.edges[e]->id], g[0], g[1], v);
    }
}

} // namespace

void fem2d_Triangle::grad_field(double* v, double xi, double eta, const double* nodal,
                                const double* edge2) const
{
    grad_with(*this, geometry_jacobian(*this), v, xi, eta, nodal, edge2);
}

void fem2d_Triangle::curl_field(double* v, double xi, double eta, const double* nodal,
                                const double* edge2) const
{
    double g[2];
    grad_field(g, xi, eta, nodal, edge2);
    v[0] = g[1];
    v[1] = -g[0];
}

void fem2d_Triangle::one_form_field(double* v, double xi, double eta, const double* nodal,
                                    const double* edge2, const double* whitney_values) const
{
    const fem_Jacobian2 jac = geometry_jacobian(*this);
    grad_with(*this, jac, v, xi, eta, nodal, edge2);
    const double c[3] = {whitney_values[edges[0]->id], whitney_values[edges[1]->id],
                         whitney_values[edges[2]->id]};
    add_whitney(jac, c, xi, eta, v);
}

void fem2d_Triangle::two_form_face_field(double* v, double xi, double eta,
                                         const double* whitney_values) const
{
    v[0] = 0.0;
    v[1] = 0.0;
    const double c[3] = {whitney_values[edges[0]->id], whitney_values[edges[1]->id],
                         whitney_values[edges[2]->id]};
    add_whitney(geometry_jacobian(*this), c, xi, eta, v);
}

// Flux density: the quarter-turned Whitney field of the edges' link values
// plus the curl of the nodal potential, both through one map.
void fem2d_Triangle::two_form_field(double* v, double xi, double eta, const double* nodal,
                                    const double* edge2) const
{
    double c[3];
    for (int e = 0; e < 3; ++e)
        c[e] = (edges[e] && edges[e]->link_obj) ? edges[e]->link_obj->value : 0.0;
    const fem_Jacobian2 jac = geometry_jacobian(*this);
    double w[2] = {0.0, 0.0};
    add_whitney(jac, c, xi, eta, w);
    double g[2];
    grad_with(*this, jac, g, xi, eta, nodal, edge2);
    v[0] = g[1] + w[1];
    v[1] = -g[0] - w[0];
}

// D[j][d] = d u_j / d x_d from the interleaved values (stride: the largest
// number of dofs per point); s = (exx, eyy, (D01 + D10) / 2).
void fem2d_Triangle::strain_field(double* s, double xi, double eta, const double* nodal,
                                  const double* edge2) const
{
    const int stride = fem2d_Point::get_max_num_dof();
    const fem_Jacobian2 jac = geometry_jacobian(*this);
    double d[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 3; ++k)
            add_mapped(jac, nodal[stride * points[k]->id + j], kNodalGrad[k][0], kNodalGrad[k][1],
                       d[j]);
        const int n_quadratic = quadratic_edge_count(*this);
        for (int e = 0; e < n_quadratic; ++e) {
            double g[2];
            quadratic_grad(e, xi, eta, g);
            add_mapped(jac, edge2[stride * edges[e]->id + j], g[0], g[1], d[j]);
        }
    }
    s[0] = d[0][0];
    s[1] = d[1][1];
    s[2] = 0.5 * (d[0][1] + d[1][0]);
}
