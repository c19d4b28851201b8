// Polynomials in the reference coordinates (x, y, z) with exact integrals
// over the reference tetrahedron, prism, hexahedron and triangle: the
// integral tables are contractions of these, computed once per fill.
#pragma once

#include <array>
#include <vector>

namespace voluna::detail {

class Poly {
public:
    struct Term {
        int a, b, c; // exponents of x, y, z
        double k;
    };

    Poly() = default;
    Poly(double constant) { add(0, 0, 0, constant); } // NOLINT: constants read as polynomials
    static Poly x() { return monomial(1, 0, 0); }
    static Poly y() { return monomial(0, 1, 0); }
    static Poly z() { return monomial(0, 0, 1); }
    static Poly monomial(int a, int b, int c)
    {
        Poly p;
        p.add(a, b, c, 1.0);
        return p;
    }

    void add(int a, int b, int c, double k);
    const std::vector<Term>& terms() const { return terms_; }
    // Partial derivative along axis 0, 1 or 2.
    Poly derivative(int axis) const;

    friend Poly operator+(const Poly& p, const Poly& q);
    friend Poly operator-(const Poly& p, const Poly& q);
    friend Poly operator*(const Poly& p, const Poly& q);
    friend Poly operator*(double s, const Poly& p);

private:
    std::vector<Term> terms_;
};

using Vec = std::array<Poly, 3>;

Vec operator+(const Vec& u, const Vec& v);
Vec operator-(const Vec& u, const Vec& v);
Vec operator*(const Poly& s, const Vec& v);
Vec cross(const Vec& u, const Vec& v);
Poly dot(const Vec& u, const Vec& v, int n_components);
Vec curl(const Vec& v);
Vec gradient(const Poly& p);

enum class Reference { tetrahedron, prism, hexahedron, triangle };

// Exact integral of p over the reference element.
double integrate(const Poly& p, Reference ref);

// Block fills: out is row-major with the last index fastest.
// full [i][j][c][d] = integral of A_i,c B_j,d (n components).
void fill_full(const std::vector<Vec>& a, const std::vector<Vec>& b, int n, Reference ref,
               double* out);
// dot [i][j] = integral of A_i . B_j.
void fill_dot(const std::vector<Vec>& a, const std::vector<Vec>& b, int n, Reference ref,
              double* out);
// int [i][c] = integral of A_i,c.
void fill_int(const std::vector<Vec>& a, int n, Reference ref, double* out);
// scalar [i][j] = integral of a_i b_j; scalar [i] = integral of a_i.
void fill_scalar(const std::vector<Poly>& a, const std::vector<Poly>& b, Reference ref,
                 double* out);
void fill_scalar_int(const std::vector<Poly>& a, Reference ref, double* out);

} // namespace voluna::detail
