// The magnetostatic coils driven by "Current" and "Voltage" sources: a
// straight bar of section A and length L across a box (n x A = 0 on the
// box), driven from one end cap to the other. The steady-current solve of
// its sources carries a uniform J = N I / A, which the edges of the first-
// order elements hold exactly, so the field and its energy are those of
// the "CurrentDensity" source N I / A in the bar (1e-8, the solves'
// rounding). A "Voltage" coil draws I = V / R with R = N^2 L / (sigma A).
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bar: cubes 1..2 in x and y of a 4 m box of 1 m cubes, along z.
constexpr int kCells = 4;
constexpr double kSide = 4.0;
constexpr double kBarArea = 4.0, kBarLength = 4.0;
constexpr double kSigma = 2.0e3;
// Panels of the bar's end caps on the box sides z = 0 and z = 4.
constexpr int kCapBottom = 7, kCapTop = 8;

char* name_copy(const char* text)
{
    char* out = new char[std::strlen(text) + 1];
    std::strcpy(out, text);
    return out;
}

class BarCoil {
public:
    BarCoil() : sys(0)
    {
        const std::string path = (folder.path() / "bar.prbmsh").string();
        voluna_test::write_box_domains_prbmsh(path, kCells, kSide, [](int i, int j, int) {
            return i >= 1 && i <= 2 && j >= 1 && j <= 2 ? 1 : 2;
        });
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->scaling_factor = 1.0;
        mesh->elements->calc_volume();
        testing::internal::CaptureStdout();
        sys.initiation_sys((folder.path() / "Kor").string().c_str());
        testing::internal::GetCapturedStdout();
        sys.problem_type = 2;
        sys.formulation = 0;  // "primal" as read
        sys.use_direct_solver = true;
        sys.tolerance = 1e-14;
        sys.max_iterations = 20000;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        sys.source_list = new fem3d_SourceList;
        mesh->domains = new fem3d_DomainList;
        add_domain(1, kSigma);
        add_domain(2, 0.0);
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            if (f->ref != 5 && f->ref != 6)
                continue;
            const double x = (f->points[0]->x + f->points[1]->x + f->points[2]->x) / 3.0;
            const double y = (f->points[0]->y + f->points[1]->y + f->points[2]->y) / 3.0;
            if (x > 1.0 && x < 3.0 && y > 1.0 && y < 3.0)
                f->ref = f->ref == 5 ? kCapBottom : kCapTop;
        }
        if (mesh->panels == nullptr)
            mesh->panels = new fem3d_PanelList;
        fem3d_PanelList::build_panel_list(mesh->panels, mesh->facets, 0);
        for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
            for (int side = 0; side < 2; ++side)
                if (p->first_facet && p->first_facet->elem[side]) {
                    p->side_domain[side] = p->first_facet->elem[side]->domain;
                    p->side_index[side] = p->side_domain[side]->id;
                }
        for (int side = 1; side <= 6; ++side) {
            auto* d = new fem3d_Dirichlet;
            d->id = side;
            d->panel_id = side;
            d->name = name_copy("walls");
            sys.bndcd_list->add_dirichlet(d);
        }
    }

    // A "Current" (1) or "Voltage" (2) source on a panel of the bar, read
    // as the problem reader reads it: the bar (domain 1) is the domain it
    // enters.
    fem_Source& add_source(int kind, int panel, double value, int turns)
    {
        auto* s = new fem_Source(3);
        sys.source_list->sources.push_back(s);
        s->set_string_type(kind == 1 ? "Current" : "Voltage");
        const nlohmann::json item = {{"name", "coil"},   {"value", value}, {"v_type", "scalar const"},
                                     {"geo_type", "p"},  {"geo_id", panel}, {"dom_id", 1},
                                     {"num_turns", turns}};
        EXPECT_EQ(s->parsefromJsonSolver(item, 1.0), 0) << s->error_message();
        for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
            if (p->id == panel)
                p->source = s;
        return *s;
    }

    void add_density(double J)
    {
        auto* s = new fem_Source(3);
        s->set_type(4);
        s->set_value(2, J);
        sys.source_list->sources.push_back(s);
        mesh->domains->get_domain_by_id(1)->set_source(s);
    }

    int run()
    {
        testing::internal::CaptureStdout();
        sys.bndcd_list->build_terminal_list(&sys, mesh.get());
        fem3d_MagnetoStatic ms;
        int status = -1;
        try {
            status = ms.fem3d_magnetostatic(&sys, mesh.get());
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
        return status;
    }

    double energy() const
    {
        double w = 0.0;
        for (const fem3d_Domain* d = mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }

    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    std::string printed;

private:
    void add_domain(int id, double sigma)
    {
        auto* d = new fem3d_Domain;
        d->id = id;
        materials_.push_back(std::make_unique<fem_Material>(3));
        materials_.back()->set_permeability(1.0);
        materials_.back()->set_conduc(sigma);
        d->set_material(materials_.back().get());
        d->conductor_flag = sigma > 0.0;
        mesh->domains->add_domain(d);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (el->domain_id == id && el->domain == nullptr) {
                el->domain = d;
                if (d->first_element == nullptr)
                    d->first_element = el;
            }
    }
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

// Runs the problem, failing with the exception's message and the end of
// what the run printed.
int run_or_report(BarCoil& p)
{
    try {
        return p.run();
    } catch (const yException3D& e) {
        ADD_FAILURE() << e.message << "\n" << p.printed.substr(p.printed.size() > 3000 ? p.printed.size() - 3000 : 0);
        return -1;
    }
}

// The largest difference of the two runs' edge values over the largest
// edge value of the reference.
double field_difference(const BarCoil& run, const BarCoil& reference)
{
    double diff = 0.0, size = 0.0;
    for (const fem3d_Edge* e = reference.mesh->edges->head; e; e = e->next) {
        const double a = reference.mesh->edges->solution[e->id];
        diff = std::max(diff, std::fabs(run.mesh->edges->solution[e->id] - a));
        size = std::max(size, std::fabs(a));
    }
    return diff / size;
}

// N I through the bar from its bottom cap (+I there, -I on the top cap: one
// cut carries it) against J = N I / A along +z. 1e-8 on the energy and
// 1e-7 on the edge values: the conjugate-gradient rounding of the current
// solve (measured 3e-9); a lost turn count, a flipped direction or a field
// left in the air fails either.
TEST(MagnetostaticCoils, CurrentCoilCarriesTheFieldOfItsCurrentDensity)
{
    const double I = 3.0;
    const int N = 5;
    BarCoil density;
    density.add_density(N * I / kBarArea);
    ASSERT_EQ(run_or_report(density), 0) << density.printed;
    BarCoil coil;
    coil.add_source(1, kCapBottom, I, N);
    coil.add_source(1, kCapTop, -I, N);
    ASSERT_EQ(run_or_report(coil), 0) << coil.printed;
    EXPECT_NEAR(coil.energy(), density.energy(), 1e-8 * density.energy());
    EXPECT_LT(field_difference(coil, density), 1e-7);
    // The problem is magnetostatic again, and the current solve's
    // terminals are gone from the Dirichlet list.
    EXPECT_EQ(coil.sys.problem_type, 2);
    EXPECT_EQ(coil.sys.formulation, 1);
    for (const fem3d_Dirichlet* d = coil.sys.bndcd_list->dirichlet.head; d; d = d->next)
        EXPECT_LE(d->id, 6) << d->id;
}

// V across the bar (V on the bottom cap, 0 on the top) with N turns: the
// coil's resistance N^2 L / (sigma A), so N I / A = V sigma / (N L) along
// +z; with the terminals swapped the current and the field turn round.
TEST(MagnetostaticCoils, VoltageCoilDrawsVOverItsResistance)
{
    const double V = 0.6;
    const int N = 3;
    const double R = N * N * kBarLength / (kSigma * kBarArea);
    const double I = V / R;
    BarCoil density;
    density.add_density(N * I / kBarArea);
    ASSERT_EQ(run_or_report(density), 0) << density.printed;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "V on the top cap" : "V on the bottom cap");
        BarCoil coil;
        coil.add_source(2, kCapBottom, swapped ? 0.0 : V, N);
        coil.add_source(2, kCapTop, swapped ? V : 0.0, N);
        ASSERT_EQ(run_or_report(coil), 0) << coil.printed;
        EXPECT_NEAR(coil.energy(), density.energy(), 1e-8 * density.energy());
        BarCoil& reference = density;
        double diff = 0.0, size = 0.0;
        for (const fem3d_Edge* e = reference.mesh->edges->head; e; e = e->next) {
            const double a = (swapped ? -1.0 : 1.0) * reference.mesh->edges->solution[e->id];
            diff = std::max(diff, std::fabs(coil.mesh->edges->solution[e->id] - a));
            size = std::max(size, std::fabs(a));
        }
        EXPECT_LT(diff / size, 1e-7);
    }
}

// A voltage source whose panel touches no conductor drives nothing: an
// error naming it; three terminals on one conductor are a circuit (a later
// build's field-circuit coupling).
struct VoltageRefusal {
    const char* name;
    std::vector<int> panels;
    int type, code;
    const char* says;
};

TEST(MagnetostaticCoils, RefusesVoltageCoilsItCannotDrive)
{
    const VoltageRefusal cases[] = {
        {"no conductor", {1}, 4, 1050009, "voltage source \"coil\" drives no current (its panel 1"},
        {"three terminals", {kCapBottom, kCapTop, kCapTop}, 11, 0, "not available in this build"},
    };
    for (const VoltageRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        BarCoil p;
        for (const int panel : c.panels)
            p.add_source(2, panel, 1.0, 1);
        try {
            p.run();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
        }
    }
}

} // namespace
