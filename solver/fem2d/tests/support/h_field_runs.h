// The h-oriented transient road's small cases, read the way a run reads
// them or built on a fixture mesh: the conducting half slab whose surface
// field diffuses in, and the strip carrying a Current source's current.
#pragma once

#include "support/mesh_fixtures.h"
#include "support/read_problem.h"
#include "support/transient_entry.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "SourceKindTables.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace h_field {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kA = 0.01, kSigma = 1e7, kH0 = 1000.0;
const double kTau = 4 * kA * kA * kMu0 * kSigma / (std::numbers::pi * std::numbers::pi);

// The half slab, H = H0 on its surface (panel 2, x = a), or the time
// expression surface when given; layered: with a core of other mu_r and
// conductivity in its inner half (domain 2 of the mesh).
// A held value's keys: an expression of t, or the constant value.
inline std::string held_value(const char* expression, double value)
{
    std::ostringstream keys;
    keys.precision(17);
    if (expression)
        keys << R"("v_type": "expression", "value": ")" << expression << '"';
    else
        keys << R"("v_type": "scalar const", "value": )" << value;
    return keys.str();
}

inline std::string slab_json(double dt, int steps, const char* surface = nullptr,
                             bool layered = false, bool axisymmetric = false)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", )"
      << (axisymmetric ? R"("axissymmetric": true, )" : "") << R"("Unit": "m",
  "Domain": {"num": )"
      << (layered ? 2 : 1) << R"(, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true})"
      << (layered ? R"(,
    {"id": 2, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": true})"
                  : "")
      << R"(]},
  "Material": {"num": 2, "items": [{"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(}, {"name": "core", "id": 2, "mu_r": 4.0, "sigma": )" << kSigma / 2 << R"(}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "dual", "inplaneE": true},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "surface", )"
      << held_value(surface, kH0) << R"(}}]}
  }
}
)";
    return j.str();
}

struct HSlabRun : ms_files::ReadProblem {
    // layered: the inner half x < a / 2 a core of mu_r 4 and half the
    // conductivity (domain 2).
    // axisymmetric: x the radius, a conducting cylinder.
    HSlabRun(int nx, double dt, int steps, const char* surface = nullptr, bool layered = false,
             bool axisymmetric = false)
        : ReadProblem(ms_files::rectangle(
                          nx, 1, kA * 1e3, kA / nx * 1e3,
                          [layered](double x, double) { return layered && x < kA * 500 ? 2 : 1; }),
                      slab_json(dt, steps, surface, layered, axisymmetric))
    {
    }

    int solve() { return transient_entry::solve(sys.get(), mesh.get(), output); }
    std::vector<const fem2d_Solution*> levels() const { return transient_entry::levels(*sys); }
    // Mean of the P1 field of a level along the row y = 0 (exact for P1).
    double mean(const fem2d_Solution* level) const
    {
        std::map<double, double> row;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->y == 0.0)
                row[p->x] = level->nodal_values[p->id];
        double sum = 0.0, x0 = 0.0, h0 = 0.0;
        bool first = true;
        for (const auto& [x, h] : row) {
            if (!first)
                sum += 0.5 * (h + h0) * (x - x0);
            first = false;
            x0 = x;
            h0 = h;
        }
        return sum / x0;
    }

    std::string output;
};

// A strip 0 <= x <= 1, -a <= y <= a (a = 0.5 m) carrying the current of a
// Current source between terminals on its left and right sides; no
// Dirichlet entry. Its steady field is that of the current sheet,
// H = J0 y with J0 = I / (2 a), linear and so exact in P1. With a gap,
// the rows |y| < gap / 2 are of an insulator (domain 2): two strips.
struct Strip {
    static constexpr double kHalf = 0.5, kStripSigma = 1e6;
    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys{0, (folder.path() / "strip").string().c_str()};
    std::unique_ptr<Fem2d_Mesh> mesh =
        mesh_fixtures::make_rectangle(4, 16, 0.0, -kHalf, 1.0, kHalf);
    fem_Material material{1};
    fem_Material insulator{2};

    Strip(const char* current, int steps, double gap = 0.0)
    {
        std::strncpy(sys.project_folder, folder.path().string().c_str(),
                     sizeof sys.project_folder - 1);
        material.set_conduc(kStripSigma);
        material.set_permeability(1.0);
        insulator.set_permeability(1.0);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double y = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
            t->domain_index = std::fabs(y) < gap / 2 ? 2 : 1;
        }
        std::vector<mesh_fixtures::DomainSpec> domains{mesh_fixtures::DomainSpec(1, &material)};
        if (gap > 0.0)
            domains.emplace_back(2, &insulator);
        mesh_fixtures::add_domains(*mesh, domains);
        mesh_fixtures::bind_domains(*mesh);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            d->conductor_identification();
            d->eddycurrent_identification();
        }
        sys.problem_type = 4;
        sys.inplane_e = true;
        sys.formulation = 1;
        sys.use_direct_solver = true;
        sys.solver_method = 0;
        sys.time_step = 1.0; // three diffusion times mu sigma a^2
        sys.num_time_steps = steps;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution();
        sys.source_list = new fem_SourceList;
        for (int panel : {mesh_fixtures::kLeft, mesh_fixtures::kRight}) {
            auto* s = new fem_Source(2);
            s->set_type(1);
            s->set_panel_id(panel);
            if (std::string(current).find('t') == std::string::npos)
                s->set_value(std::stod(current));
            else {
                s->set_exp_s_string(current);
                s->v_type = kor_kinds::kValueExpression;
                s->expr_flag = true;
                s->time_dependent_flag = true;
                EXPECT_EQ(s->compile_expressions_initial(), 0);
            }
            sys.source_list->sources.push_back(s);
        }
    }
    ~Strip() { mesh_fixtures::detach_solution_arrays(*mesh); }
    std::string output; // what the last solve printed

    // H held at h on one side of the rectangle.
    void hold(mesh_fixtures::RectangleSide side, double h)
    {
        auto* d = new fem2d_Dirichlet;
        d->id = side;
        d->panel_ref = side;
        d->set_value(h);
        sys.bndcd_list->add_dirichlet(d);
        ++sys.bndcd_list->num_dirichlet;
    }

    int solve() { return transient_entry::solve(&sys, mesh.get(), output); }
    int levels() const
    {
        int n = 0;
        for (const fem2d_Solution* s = sys.solution_list->first; s; s = s->next)
            ++n;
        return n;
    }
    // Largest |H - J0 y - c| of the last level.
    double deviation(double j0, double c = 0.0) const
    {
        const fem2d_Solution* last = sys.solution_list->last;
        double worst = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            worst = std::max(worst, std::fabs(last->nodal_values[p->id] - j0 * p->y - c));
        return worst;
    }
};

} // namespace h_field
