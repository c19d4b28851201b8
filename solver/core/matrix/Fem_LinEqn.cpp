// Fem_LinEqn: a constraint equation owning its dof and coefficient arrays.
#include "Fem_LinEqn.h"

#include "detail/matrix_checks.h"

#include <algorithm>
#include <climits>

namespace {
constexpr const char* kTerm = " coeff: %e, dof: %d";
constexpr const char* kEnd = " = rhs: %e\n";
} // namespace

Fem_LinEqn::Fem_LinEqn(int n) : dof(nullptr), coeff(nullptr), rhs(0.0), ndof(n)
{
    corvex_detail::require_index("Fem_LinEqn::Fem_LinEqn", "term count", n, INT_MAX);
    dof = new int[n];
    coeff = new double[n];
}

Fem_LinEqn::Fem_LinEqn(const Fem_LinEqn& other)
    : dof(new int[other.ndof]), coeff(new double[other.ndof]), rhs(other.rhs), ndof(other.ndof)
{
    std::copy(other.dof, other.dof + ndof, dof);
    std::copy(other.coeff, other.coeff + ndof, coeff);
}

Fem_LinEqn& Fem_LinEqn::operator=(const Fem_LinEqn& other)
{
    if (&other == this)
        return *this;
    Fem_LinEqn copy(other);
    std::swap(dof, copy.dof);
    std::swap(coeff, copy.coeff);
    std::swap(ndof, copy.ndof);
    rhs = other.rhs;
    return *this;
}

Fem_LinEqn::~Fem_LinEqn()
{
    equation_clear();
}

void Fem_LinEqn::equation_clear()
{
    delete[] dof;
    delete[] coeff;
    dof = nullptr;
    coeff = nullptr;
}

int Fem_LinEqn::num_dof()
{
    return ndof;
}

void Fem_LinEqn::equation_print(FILE* file)
{
    for (int m = 0; m < ndof; ++m) {
        std::printf(kTerm, coeff[m], dof[m]);
        if (file != nullptr)
            std::fprintf(file, kTerm, coeff[m], dof[m]);
    }
    std::printf(kEnd, rhs);
    if (file != nullptr)
        std::fprintf(file, kEnd, rhs);
}

void Fem_LinEqn::equation_print()
{
    equation_print(nullptr);
}
