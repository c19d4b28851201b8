// Linear triangle Jacobian: construction, metric products, edge vectors and
// the derivative of the inverse metric for a node move. With x21 = x2 - x1
// etc., J = [[x21, x31], [y21, y31]] and det = x21 y31 - x31 y21.
#include "fem_Jacobian2.h"

#include "fem_Point2.h"

#include <cmath>

fem_Jacobian2::fem_Jacobian2(const fem_Point2& p1, const fem_Point2& p2, const fem_Point2& p3)
    : fem_Jacobian2(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y)
{
}

fem_Jacobian2::fem_Jacobian2(const fem_Point2* p1, const fem_Point2* p2, const fem_Point2* p3)
    : fem_Jacobian2(*p1, *p2, *p3)
{
}

fem_Jacobian2::fem_Jacobian2(double x1, double y1, double x2, double y2, double x3, double y3)
{
    x[0] = x1;
    x[1] = x2;
    x[2] = x3;
    y[0] = y1;
    y[1] = y2;
    y[2] = y3;
    dx[0] = x2 - x1;
    dx[1] = x3 - x1;
    dy[0] = y2 - y1;
    dy[1] = y3 - y1;
    jacobian[0][0] = dx[0];
    jacobian[0][1] = dx[1];
    jacobian[1][0] = dy[0];
    jacobian[1][1] = dy[1];
    det = dy[1] * dx[0] - dx[1] * dy[0];
    abs_det = std::fabs(det);
    sign = det > 0.0 ? 1 : -1;
    radius = 1.0;
    inverse();
}

void fem_Jacobian2::inverse()
{
    jinv[0][0] = dy[1] / det;
    jinv[0][1] = -dy[0] / det;
    jinv[1][0] = -dx[1] / det;
    jinv[1][1] = dx[0] / det;
}

void fem_Jacobian2::j_product_j()
{
    j_product_j(1.0, 1.0);
}

void fem_Jacobian2::j_product_j(double a, double b)
{
    jt_j[0][0] = a * dx[0] * dx[0] + b * dy[0] * dy[0];
    jt_j[0][1] = a * dx[0] * dx[1] + b * dy[0] * dy[1];
    jt_j[1][0] = jt_j[0][1];
    jt_j[1][1] = a * dx[1] * dx[1] + b * dy[1] * dy[1];
}

void fem_Jacobian2::inv_product_inv()
{
    inv_product_inv(1.0, 1.0);
}

void fem_Jacobian2::inv_product_inv(double a, double b)
{
    const double det2 = det * det;
    ji_jit[0][0] = (a * dx[1] * dx[1] + b * dy[1] * dy[1]) / det2;
    ji_jit[0][1] = -(a * dx[0] * dx[1] + b * dy[0] * dy[1]) / det2;
    ji_jit[1][0] = ji_jit[0][1];
    ji_jit[1][1] = (a * dx[0] * dx[0] + b * dy[0] * dy[0]) / det2;
}

void fem_Jacobian2::vector_edge()
{
    const double half_s = 0.5 * sign;
    edge_vector[0] = (y[2] - y[1]) * half_s;
    edge_vector[1] = (y[0] - y[2]) * half_s;
    edge_vector[2] = (y[1] - y[0]) * half_s;
    edge_vector[3] = (x[1] - x[2]) * half_s;
    edge_vector[4] = (x[2] - x[0]) * half_s;
    edge_vector[5] = (x[0] - x[1]) * half_s;
}

// With p = edge_vector[k], q = edge_vector[k + 3] and f = 2 sigma / (det^2
// abs_det), these are the derivatives of inv_product_inv() and of -abs_det
// for node k moving along sigma times the chosen axis.
void fem_Jacobian2::ji_JdJ_ji(int k, const int* d)
{
    const bool along_y = d[1] != 0;
    const int flag = along_y ? d[1] : d[0];
    // A node index outside the triangle moves nothing.
    const double sigma = (k < 0 || k > 2) ? 0.0 : (flag > 0) - (flag < 0);
    const double p = sigma != 0.0 ? edge_vector[k] : 0.0;
    const double q = sigma != 0.0 ? edge_vector[k + 3] : 0.0;
    const double f = 2.0 * sigma / (det * det * abs_det);
    const double x21 = dx[0], x31 = dx[1], y21 = dy[0], y31 = dy[1];
    if (along_y) {
        d_ji_jit[0][0] = 2.0 * x31 * (x31 * q - y31 * p) * f;
        d_ji_jit[0][1] = (p * (x21 * y31 + x31 * y21) - 2.0 * x21 * x31 * q) * f;
        d_ji_jit[1][1] = 2.0 * x21 * (x21 * q - y21 * p) * f;
        d_det = 2.0 * q * sigma;
    } else {
        d_ji_jit[0][0] = 2.0 * y31 * (y31 * p - x31 * q) * f;
        d_ji_jit[0][1] = (q * (x21 * y31 + x31 * y21) - 2.0 * y21 * y31 * p) * f;
        d_ji_jit[1][1] = 2.0 * y21 * (y21 * p - x21 * q) * f;
        d_det = 2.0 * p * sigma;
    }
    d_ji_jit[1][0] = d_ji_jit[0][1];
}

void fem_Jacobian2::rquadrature()
{
    // Edge midpoints, barycentric (1/2, 1/2, 0), (1/2, 0, 1/2), (0, 1/2, 1/2),
    // weight 1/3 each.
    const double mid12 = 0.5 * (x[0] + x[1]);
    const double mid13 = 0.5 * (x[0] + x[2]);
    const double mid23 = 0.5 * (x[1] + x[2]);
    radius = (mid12 + mid13 + mid23) / 3.0;
}
