// The conducting slab of the time-harmonic tests: -1 <= x <= 1 (nx
// cells across, square from nx = 8 on) of conductivity kSigma and relative
// permeability 1, one eddy-current conductor, its left face fixed at kA1
// and its right face at -kA1, for a system of the given problem type.
#pragma once

#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"

#include <cstring>
#include <filesystem>
#include <memory>

namespace harmonic_slab {

constexpr double kHalfWidth = 1.0, kA1 = 2e-3, kSigma = 1e6;

// Every triangle in domain 1 of material: conductivity kSigma, relative
// permeability 1, identified as a conductor with eddy currents.
inline void make_one_conductor(Fem2d_Mesh& mesh, fem_Material& material)
{
    material.set_conduc(kSigma);
    material.set_permeability(1.0);
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        t->domain_index = 1;
    mesh_fixtures::add_domains(mesh, {mesh_fixtures::DomainSpec(1, &material)});
    mesh_fixtures::bind_domains(mesh);
    for (fem2d_Domain* d = mesh.domains->head; d; d = d->next) {
        d->conductor_identification();
        d->eddycurrent_identification();
    }
}

struct Slab {
    // layered: the left half x < 0 a second conductor (domain 2) of mu_r 4
    // and half the conductivity.
    Slab(int nx, int problem_type, const std::filesystem::path& folder, bool layered = false)
        : sys(0, (folder / "case").string().c_str()),
          // square cells from nx = 8 on: stretched ones lose the second order
          mesh(mesh_fixtures::make_rectangle(nx, nx >= 8 ? nx / 8 : 1, -kHalfWidth, 0.0, kHalfWidth,
                                             0.25))
    {
        using namespace mesh_fixtures;
        std::strncpy(sys.project_folder, folder.string().c_str(), sizeof sys.project_folder - 1);
        sys.problem_type = problem_type;
        sys.inplane_e = false; // as the problem reader leaves eddy-current problems
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        if (layered) {
            material.set_conduc(kSigma);
            material.set_permeability(1.0);
            core.set_conduc(kSigma / 2);
            core.set_permeability(4.0);
            for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
                const double x = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
                t->domain_index = x < 0.0 ? 2 : 1;
            }
            add_domains(*mesh, {DomainSpec(1, &material), DomainSpec(2, &core)});
            bind_domains(*mesh);
            for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
                d->conductor_identification();
                d->eddycurrent_identification();
            }
        } else {
            make_one_conductor(*mesh, material);
        }
        auto* left = new fem2d_Dirichlet();
        left->id = kLeft;
        left->set_value(kA1);
        sys.bndcd_list->add_dirichlet(left);
        auto* right = new fem2d_Dirichlet();
        right->id = kRight;
        right->set_value(-kA1);
        sys.bndcd_list->add_dirichlet(right);
    }

    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material material{1};
    fem_Material core{2};
};

} // namespace harmonic_slab
