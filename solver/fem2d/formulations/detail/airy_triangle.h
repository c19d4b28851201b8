// The reduced Hsieh-Clough-Tocher triangle of an Airy stress function phi:
// C1 piecewise cubic on the three sub-triangles cut at the centroid, with
// phi, dphi/dx and dphi/dy at each corner as its nine unknowns and the
// normal derivative linear along each side. The stress of plane elasticity
// is s11 = phi_yy, s22 = phi_xx, s12 = -phi_xy: in equilibrium without
// body forces, and, the element being C1, with tractions continuous across
// every side. Coordinates are in metres.
#pragma once

namespace planix::formulations {

inline constexpr int kAiryDofs = 9;       // (phi, phi_x, phi_y) of corner i at 3 i ..
inline constexpr int kAiryOrdinates = 19; // distinct Bezier ordinates of the three cubics

class AiryTriangle {
public:
    // The corners (x[i], y[i]) in metres, in either orientation.
    AiryTriangle(const double x[3], const double y[3]);

    // Ordinate o of the Bezier net as the linear form ordinate(o)[d] of the
    // unknowns d. Sub-triangle k has corners (V_k, V_k+1, C); its ordinate of
    // barycentric index (a, b, c), a + b + c = 3, is sub_ordinate(k, a, b, c).
    const double* ordinate(int o) const { return ordinates_[o]; }
    static int sub_ordinate(int k, int a, int b, int c);
    // Corner r (0, 1: V_k, V_k+1; 2: the centroid) of sub-triangle k.
    void sub_corner(int k, int r, double& x, double& y) const;
    double sub_area(int k) const { return sub_area_[k]; }

    // Stress component s (s11, s22, s12) at corner r of sub-triangle k per
    // unknown: the stress is linear on each sub-triangle.
    const double* stress(int k, int r, int s) const { return stress_[k][r][s]; }

    // K = int L^T S L over the triangle, S the 3 x 3 compliance (1/Pa) that
    // maps (s11, s22, s12) to (e11, e22, gamma12): x^T K x is twice the
    // complementary energy per metre of depth.
    void stiffness(const double S[3][3], double K[kAiryDofs][kAiryDofs]) const;
    // The coupling int L_d^T S sp with the stress sp given at the corners of
    // each sub-triangle (sp[k][r][s], linear on each) into f[d], and the
    // integral of sp^T S sp as the result.
    double coupling(const double S[3][3], const double sp[3][3][3], double f[kAiryDofs]) const;

private:
    void set_ordinates();
    void set_stress_maps();

    double x_[4], y_[4]; // the corners, then the centroid
    double sub_area_[3];
    double ordinates_[kAiryOrdinates][kAiryDofs] = {};
    double stress_[3][3][3][kAiryDofs] = {};
};

} // namespace planix::formulations
