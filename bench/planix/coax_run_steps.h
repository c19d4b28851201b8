// The first steps of a linear magnetostatic run of the coax case, as the
// benchmarks take them: the reader on <base>.prbmsh and <base>.json, then
// the domains, the solution record and the vector-potential numbering.
#pragma once

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DofList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Parser.h"
#include "fem2d_Solution.h"
#include "fem2d_TriangleList.h"

#include <memory>
#include <string>

namespace planix_bench {

struct CoaxCase {
    std::unique_ptr<Fem2d_Sys> sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
};

inline CoaxCase read_coax_case(const std::string& base)
{
    CoaxCase c{std::make_unique<Fem2d_Sys>(2, base.c_str()), std::make_unique<Fem2d_Mesh>()};
    c.sys->initiation_sys(base.c_str(), false);
    fem2d_Parser parser;
    parser.get_input_data(nullptr, c.sys.get(), c.mesh.get(), base.c_str(), nullptr);
    return c;
}

// Points m at the case and numbers its unknowns into list (made on the
// case's system and mesh).
inline void number_coax_case(const CoaxCase& c, fem2d_MagnetoStatic& m, fem2d_DofList& list)
{
    m.fem2d_sys = c.sys.get();
    m.fem2d_mesh = c.mesh.get();
    c.mesh->triangles->triangle_domain_identification(c.mesh->domains, c.sys->problem_type);
    m.set_solution();
    m.solution->solution_vector_allocation(c.mesh.get(), c.sys->problem_type, nullptr);
    m.vector_potential_variable_management(list);
}

} // namespace planix_bench
