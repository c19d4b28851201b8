// The quasi-electrostatic potential's kernel, its rank-0 packing and solve.
#include "formulations/distributed/distributed_electrodynamic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"

#include "formulations/distributed/distributed_blocks.h"
#include "formulations/solve/linear_solve.h"

#include <cmath>
#include <string>

namespace voluna::detail {

namespace {

constexpr int kQuasiElectrostaticProblem = 5;
constexpr short kConductivityCode = 1;
constexpr short kPermittivityCode = 0;
constexpr std::size_t kPointInts = 4;
constexpr std::size_t kPointReals = 12 + 4 + 4 + 2;

class ElectrodynamicKernel : public fem_ComplexBlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        using Complex = std::complex<double>;
        if (pass.size() != 1 || !std::isfinite(pass[0]))
            bad_block(std::to_string(pass.size()) +
                      " pass values of the quasi-electrostatic potential");
        const std::size_t count = block.ints.size() / kPointInts;
        if (block.ints.size() != kPointInts * count || block.reals.size() != kPointReals * count)
            bad_block(std::to_string(block.ints.size()) + " numbers and " +
                      std::to_string(block.reals.size()) +
                      " reals do not fit whole quasi-electrostatic tetrahedra");
        const int n = sink.order();
        for (std::size_t e = 0; e < count; ++e) {
            const double* corner = &block.reals[kPointReals * e];
            const double* re = corner + 12;
            const double* im = re + 4;
            const double sigma = im[4], epsilon = im[5];
            if (!std::isfinite(sigma) || !std::isfinite(epsilon))
                bad_block("admittivity " + std::to_string(sigma) + " + j omega " +
                          std::to_string(epsilon));
            const Complex y(sigma, pass[0] * epsilon);
            double k[4][4];
            nodal_stiffness(corner, 1.0, k);
            const int* number = &block.ints[kPointInts * e];
            for (int r = 0; r < 4; ++r) {
                if (number[r] < 0)
                    continue;
                const int row = checked_unknown(number[r], n);
                for (int c = 0; c < 4; ++c) {
                    const Complex a = y * k[r][c];
                    if (number[c] < 0)
                        sink.add_rhs(row, -a * Complex(re[c], im[c]));
                    else
                        sink.add(row, checked_unknown(number[c], n), a);
                }
            }
        }
    }
};

const ElectrodynamicKernel electrodynamic_kernel;
const bool registered =
    (fem_ComplexDistributedSystem::register_kernel(kElectrodynamicKernel, &electrodynamic_kernel),
     true);

// The material's value of code as the assembly takes it (0 without one).
double material_value(const fem3d_Element* el, short code)
{
    fem_Material* m = el->domain ? el->domain->material : nullptr;
    return m ? m->get_material(code) : 0.0;
}

bool serves(const fem3d_Element* el)
{
    return el->kind == 0 && el->n_vertices == 4 && (!el->domain || el->domain->n_mid_edge_dof == 0);
}

} // namespace

bool distributes_quasi_electrostatics(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                      const fem3d_DofList& dofs)
{
    return direct_mumps(sys, mesh, kQuasiElectrostaticProblem) && sys.bem_method == 0 &&
           mesh.points && elements_distribute(mesh, dofs, serves);
}

std::vector<double> permittivity_diagonal(Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int every)
{
    const int n = dofs.num_dofs;
    std::vector<double> diagonal(
        every > 0 && n > 0 ? static_cast<std::size_t>((n - 1) / every + 1) : 0, 0.0);
    if (diagonal.empty())
        return diagonal;
    const double scale = mesh->scaling_factor;
    for (fem3d_Element* el : kept_shapes(mesh)) {
        std::vector<double> corner;
        pack_corners(el, corner);
        double k[4][4];
        bool needed = false;
        for (int r = 0; r < 4; ++r) {
            const int row = el->vertices[r]->dof_no[0];
            needed = needed || (row >= 0 && row % every == 0);
        }
        if (!needed)
            continue;
        nodal_stiffness(corner.data(), material_value(el, kPermittivityCode) * scale, k);
        for (int r = 0; r < 4; ++r) {
            const int row = el->vertices[r]->dof_no[0];
            if (row >= 0 && row % every == 0)
                diagonal[static_cast<std::size_t>(row / every)] += k[r][r];
        }
    }
    return diagonal;
}

int solve_quasi_electrostatic_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                          const fem3d_DofList& dofs, double omega,
                                          std::complex<double>* z)
{
    const int n = dofs.num_dofs;
    const double scale = mesh->scaling_factor;
    const double* re = mesh->points->solution;
    const double* im = mesh->points->solution2;
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    const Packer pack = [&](fem3d_Element* el, fem_ElementBlock& b) {
        for (int k = 0; k < 4; ++k)
            b.ints.push_back(el->vertices[k]->dof_no[0]);
        pack_corners(el, b.reals);
        for (const double* values : {re, im})
            for (int k = 0; k < 4; ++k)
                b.reals.push_back(values ? values[el->vertices[k]->id] : 0.0);
        b.reals.push_back(material_value(el, kConductivityCode) * scale);
        b.reals.push_back(material_value(el, kPermittivityCode) * scale);
    };
    fem_ComplexDistributedSystem system(kElectrodynamicKernel, n, sys->sys_option != 0, true,
                                        rank_blocks(elements, pack, false));
    return checked_solution(system.solve_once({omega}, nullptr, z), n, z);
}

} // namespace voluna::detail
