// Small geometric and vector functions: products and norms, orientations and
// angles of directed 2-D lines, line intersection, point tests with a
// tolerance, sorts of point and value lists with a tolerance, and the 3-D
// Euler-angle rotation. Stateless; angles between lines are in degrees,
// orientations in radians.
#pragma once

#include <complex>
#include <vector>

class fem_Point2;
class fem_Point3;
class fem_Vector2;
class fem_Vector3;

class fem_Util {
public:
    fem_Util() = default;
    ~fem_Util() = default;

    // Rotated coordinates of p for the Euler angles phi, theta, psi (radians).
    static void Euler_coordinate_rotation(double phi, double theta, double psi, const fem_Point3& p,
                                          double* x, double* y, double* z);
    // Approximate signed angle (degrees) from line A->B to line C->D through
    // the pseudo-angles of edge_orientation; prints its steps.
    static double angle_between_two_lines(const fem_Point2& a, const fem_Point2& b,
                                          const fem_Point2& c, const fem_Point2& d);
    // Angle (degrees, 0 to 180) between the directed lines A->B and C->D.
    static double angle_between_two_lines_accurate(const fem_Point2& a, const fem_Point2& b,
                                                   const fem_Point2& c, const fem_Point2& d);
    // acos(-(m . n) / (|m| |n|)), radians.
    static double angle_between_two_planes(const fem_Vector3& m, const fem_Vector3& n);
    // Sum of conj(a_i) b_i over n entries; 0 for n <= 0.
    std::complex<double> conj_vec_prod(const std::complex<double>* a, const std::complex<double>* b,
                                       int n);
    // Sum of |v_i|^2 over n entries; 0 for n <= 0.
    static double csqnorm_vector(const std::complex<double>* v, int n);
    static double edge_length(const fem_Point2& a, const fem_Point2& b);
    // Pseudo-angle of A->B in [0, 8), two units per quarter turn. Coincident
    // points print a line and throw yExceptionLib (21, 1052008).
    static double edge_orientation(const fem_Point2& a, const fem_Point2& b);
    // Direction of A->B in [0, 2 pi); NaN for coincident points.
    static double edge_orientation_accurate(const fem_Point2& a, const fem_Point2& b);
    // (xi, eta) with P = A + xi (B - A) + eta (C - A); non-finite for a
    // degenerate triangle.
    static void get_triangle_local_coordinates(const fem_Point2& p, const fem_Point2& a,
                                               const fem_Point2& b, const fem_Point2& c, double* xi,
                                               double* eta);
    // Intersection of the lines AB and CD (id 0); parallel lines print a
    // warning and give (0, 0).
    static fem_Point2 intersection(const fem_Point2& a, const fem_Point2& b, const fem_Point2& c,
                                   const fem_Point2& d);
    static double norm_vector(const fem_Vector3& v);
    static double norm_vector(const double* v, int n);
    // P within tol |AB| of the line AB: 0 on the segment, -2 beyond A, 2
    // beyond B (1 for a tie); otherwise -1 left of A->B, 1 right of it.
    static int point_on_edge_test(const fem_Point2& p, const fem_Point2& a, const fem_Point2& b,
                                  double tol);
    // 1 when P lies in the closed triangle ABC, else 0 (also when degenerate).
    static int point_on_triangle_test(const fem_Point2& p, const fem_Point2& a, const fem_Point2& b,
                                      const fem_Point2& c);
    // The same with the local coordinates allowed tol outside [0, 1].
    static int point_on_triangle_test(const fem_Point2& p, const fem_Point2& a, const fem_Point2& b,
                                      const fem_Point2& c, double tol);
    // 1 when |A - B| <= tol, else 0.
    static int point_over_point_test(const fem_Point2& a, const fem_Point2& b, double tol);

    // In-place quicksorts with a tolerance. pointsort: ascending x, points
    // within tol in x by ascending y. pointsort_per_angle: descending polar
    // angle about (cx, cy). scalarsort: ascending. The recursive forms sort
    // the n entries from index lo and add their comparisons to *count; a
    // range outside the list is left alone. The public forms of
    // pointsort_per_angle and scalarsort print the comparison count.
    static void pointsort(std::vector<fem_Point2*>& points, double tol);
    static void pointsort(std::vector<fem_Point2*>& points, double tol, int lo, int n, int* count);
    static void pointsort_per_angle(std::vector<fem_Point2*>& points, double cx, double cy,
                                    double tol);
    static void pointsort_per_angle(std::vector<fem_Point2*>& points, double cx, double cy,
                                    double tol, int lo, int n, int* count);
    static void scalarsort(std::vector<double>& values, double tol);
    static void scalarsort(std::vector<double>& values, double tol, int lo, int n, int* count);
    // Orders exactly two points as pointsort does: 1 when they were
    // exchanged, 0 when already in order; another size prints a warning and
    // gives -1 without change.
    static int pointswap(std::vector<fem_Point2*>& points, double tol);
    static int pointswap(fem_Point2* points, int length, double tol);

    static double scalar_product(const fem_Vector2& a, const fem_Vector2& b);
    static double scalar_product(const fem_Vector3& a, const fem_Vector3& b);
    // Sum of v_i^2 over n entries; 0 for n <= 0.
    static double sqnorm_vector(const double* v, int n);
    static fem_Vector3 vector_product(const fem_Vector3& a, const fem_Vector3& b);
    // a.x b.y - a.y b.x
    static double vector_product(const fem_Vector2& a, const fem_Vector2& b);
};
