// The Galerkin projection of a real system onto a reduced-order model's
// real basis, solved into one coordinate row: Kr = Phi^T K Phi and
// fr = Phi^T b, a dense r x r system in coordinate storage (entry p r + q
// at row p, column q) handed to one MUMPS solve.
#pragma once

#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem_Matrix;
class fem2d_MOR;

namespace planix_motion {

enum class Storage { symmetric, full_rows, coordinate };

// The projection of one model's basis, kept over the samples of a run:
// the basis laid out once by unknown (n rows of r values), so that K Phi
// for all r vectors is one pass over the stored entries, and the last
// reduced matrix, which a sample whose K has not changed solves again.
class ReducedProjection {
public:
    explicit ReducedProjection(const fem2d_MOR& model);

    // Kr of matrix (n = matrix.dim unknowns); the basis must have matrix.dim
    // entries per vector (yException2D (10, 2) otherwise). The products
    // and sums are those of r separate Fem_Matrix products and one dgemm.
    void project(Fem_Matrix& matrix, Storage storage);
    // fr of the matrix's first right-hand side, then the r x r solve of the
    // last projected Kr into model.real_coords[row]. An empty basis solves
    // nothing; a row outside the model throws yException2D (10, 2), a
    // failed solve yException2D (11, 0).
    void solve(const Fem_Matrix& matrix, fem2d_MOR& model, int row) const;
    bool projected() const { return projected_; }

private:
    int n_;
    int r_;
    const fem2d_MOR& model_;
    std::vector<double> by_unknown_; // Phi, n x r row-major
    std::vector<double> k_phi_;      // K Phi, n x r row-major
    std::vector<double> reduced_;    // Kr, r x r column-major
    bool projected_ = false;
};

// Projects matrix (n = matrix.dim unknowns, its first right-hand side b)
// and solves into model.real_coords[row]: ReducedProjection's project and
// solve once.
void solve_reduced_row(Fem_Matrix& matrix, Storage storage, fem2d_MOR& model, int row);

// The model's real basis carried, while the binding lives, onto the
// numbering of a sample whose band turned: the turn appends ghost points
// (periodic images) and renumbers the unknowns, so each basis vector is
// spread by point from the numbering it was built on. A free point takes
// its own value, a ghost master the value of the point linked to it over
// the link's factor. The model's own vectors come back when the binding
// goes. A model whose basis carries no point record (set by hand) is left
// as it is.
class BasisOnSample {
public:
    BasisOnSample(fem2d_MOR& model, const Fem2d_Mesh& mesh);
    ~BasisOnSample();
    BasisOnSample(const BasisOnSample&) = delete;
    BasisOnSample& operator=(const BasisOnSample&) = delete;

private:
    fem2d_MOR& model_;
    std::vector<std::unique_ptr<double[]>> swapped_; // the model's own vectors while bound
};

// The value arrays the mesh's point and edge lists point at, put back when
// the binding goes: a reduced run solves into a record of its own, which it
// frees, and leaves the mesh reading the solution it read before.
class MeshValuesKept {
public:
    explicit MeshValuesKept(Fem2d_Mesh* mesh);
    ~MeshValuesKept();
    MeshValuesKept(const MeshValuesKept&) = delete;
    MeshValuesKept& operator=(const MeshValuesKept&) = delete;

private:
    Fem2d_Mesh* mesh_;
    double* points_[4];
    double* edges_[6];
};

} // namespace planix_motion
