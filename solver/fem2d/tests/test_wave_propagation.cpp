// The wave-propagation entry announces its formulation and solves nothing;
// its own e-oriented solve stops at the matrix equation, which has no
// material property for problem type 7.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_WavePropagation.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Smallest setup the wave entry accepts: a 2 x 2 cell mesh, one conducting domain and empty
// condition and solution lists. The problem type is a parameter so that a test can also pass one
// the entry refuses.
struct WaveProblem {
    explicit WaveProblem(int problem_type) : sys(0, "case"), mesh(make_rectangle(2, 2))
    {
        sys.problem_type = problem_type;
        sys.formulation = 0;
        sys.frequency = 1e3;
        // The fixture never deletes these lists; sys holds the only pointers to them.
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        // sigma 1e6, mu_r 1 at 1 kHz: delta = sqrt(2 / (omega mu0 sigma)) = 15.9 mm
        material.set_conduc(1e6);
        material.set_permeability(1.0);
        // Every triangle gets the index of the single domain declared below, before the domains
        // are bound.
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 4;
        add_domains(*mesh, {DomainSpec(4, &material)});
        bind_domains(*mesh);
        // Covers the whole mesh, since the head is its only domain. It comes after the
        // conductivity is set and the material is attached.
        mesh->domains->head->conductor_identification();
    }
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    // The domains are given this object's address, so a mesh set up with it must not be used after
    // the fixture is gone.
    fem_Material material{1};
};

} // namespace

TEST(WavePropagation, EntryAnnouncesFormulationOneAndSolvesNothing)
{
    struct Case {
        bool in_plane;
        const char* notice;
    };
    const Case cases[] = {
        {true, " h oriented formulation is to be checked...\n"},
        {false, " e oriented formulation is not developed, use h oriented formulation instead "
                "(Formulation = 1).\n"},
    };
    // Each case needs a fresh fixture: the entry changes formulation from 0 to 1 and adds a
    // solution record, so a reused one would already hold the expected results.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_plane ? "in-plane E" : "normal E");
        WaveProblem w(7);
        w.sys.inplane_e = c.in_plane;
        testing::internal::CaptureStdout();
        fem2d_WavePropagation wave;
        EXPECT_EQ(wave.fem2d_wave_propagation(&w.sys, w.mesh.get()), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" Frequency: 1.000000e+03\n"), std::string::npos);
        // 15.9 mm is 1.59e-02 in metres; only the leading digits are compared, so later rounding
        // does not matter.
        EXPECT_NE(out.find(" Domain 4: penetration depth: 1.59"), std::string::npos);
        // The match is literal, spelling included, so any change to the printed text shows up
        // here.
        EXPECT_NE(out.find(" fem2d_sys->forumlation=1\n"), std::string::npos);
        EXPECT_NE(out.find(c.notice), std::string::npos);
        EXPECT_EQ(w.sys.formulation, 1);
        EXPECT_TRUE(w.sys.complex_valued);
        // The head record's arrays are freed again: nothing was solved.
        ASSERT_NE(w.sys.solution_list->first, nullptr);
        EXPECT_EQ(w.sys.solution_list->first->nodal_values, nullptr);
        EXPECT_EQ(w.sys.solution_list->first->num_dofs, 0);
    }
}

TEST(WavePropagation, WrongTypeAndTheOwnSolveAreRefused)
{
    {
        WaveProblem w(3);
        testing::internal::CaptureStdout();
        fem2d_WavePropagation wave;
        try {
            wave.fem2d_wave_propagation(&w.sys, w.mesh.get());
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.message, "Electromagnetic wave solver: problem definition incompatible");
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Electromagnetic wave solver: problem definition incompatible\n"),
                  std::string::npos);
        // The refusal comes before any solution record is added, unlike the accepted run above,
        // which leaves one at the head.
        EXPECT_EQ(w.sys.solution_list->first, nullptr);
    }
    {
        // The e-oriented solve reaches the matrix equation, which refuses
        // problem type 7; nothing is left allocated (leak check).
        WaveProblem w(7);
        testing::internal::CaptureStdout();
        fem2d_WavePropagation wave;
        // The solver below takes no arguments, so the entry runs first to prepare the state it
        // works on, including the head solution record.
        wave.fem2d_wave_propagation(&w.sys, w.mesh.get());
        // The entry has freed the head record's arrays, so they are allocated again before the
        // solver is called directly.
        w.sys.solution_list->first->solution_vector_allocation(w.mesh.get(), 7, nullptr);
        try {
            wave.e_oriented_solver();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 11);
        }
        // Ends the capture; the text itself is not checked here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(wave.x, nullptr);
    }
}

// The numbering of the wave solve with A fixed on the left and right and a
// bottom-top (anti-)periodic pair: the corners, on both, keep their fixed
// values and carry no unknown; every other top point shares its bottom
// image's unknown (numbered as periodic unknowns, the corners were free).
TEST(WavePropagation, DirichletCornersOnPeriodicSidesStayFixed)
{
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "periodic" : "anti-periodic");
        WaveProblem w(7);
        // Replaces the fixture's mesh, so the domain index, material and binding have to be set up
        // again. 4 x 3 cells give 5 x 4 = 20 points.
        w.mesh = make_rectangle(4, 3);
        for (fem2d_Triangle* t = w.mesh->triangles->head; t; t = t->next)
            t->domain_index = 4;
        add_domains(*w.mesh, {DomainSpec(4, &w.material)});
        bind_domains(*w.mesh);
        // A corner pair has the same fixed value at top and bottom. With sign -1 the top must be
        // minus the bottom, which only 0 satisfies; with sign 1 any value does, so 0.5 is used to
        // make a lost value visible.
        const double value = sign > 0 ? 0.5 : 0.0;
        for (const int side : {kLeft, kRight}) {
            auto* d = new fem2d_Dirichlet();
            d->id = side;
            d->set_value(side == kLeft ? value : -value);
            w.sys.bndcd_list->add_dirichlet(d);
        }
        auto* m = new fem2d_MtchBndr;
        m->set_master(new fem2d_MasterRef);
        m->master->id = kBottom;
        m->set_slave(new fem2d_SlaveRef);
        m->slave->id = kTop;
        m->set_sign(sign);
        w.sys.bndcd_list->add_matching(m);
        testing::internal::CaptureStdout();
        // The pairing has to exist before the unknowns are numbered, because the top points take
        // their numbers through it.
        m->match_boundaries(w.mesh.get());
        fem2d_WavePropagation wave;
        wave.fem2d_wave_propagation(&w.sys, w.mesh.get());
        // the nodal array the numbering writes the fixed values into
        std::vector<double> nodal(static_cast<std::size_t>(w.mesh->points->count), -7.0);
        w.mesh->points->solution = nodal.data();
        fem2d_DofList list(&w.sys, w.mesh.get());
        wave.e_oriented_variable_management(list);
        testing::internal::GetCapturedStdout();

        // 20 points: 8 on the faces fixed, 3 top points following the bottom ones.
        EXPECT_EQ(list.num_dofs(), 20 - 8 - 3);
        for (const fem2d_Point* p = w.mesh->points->head; p; p = p->next) {
            const bool on_face = p->x < 1e-9 || p->x > 1.0 - 1e-9;
            if (on_face) {
                EXPECT_LT(*p->current_dof_number, 0)
                    << "face point " << p->id << " (" << p->x << ", " << p->y << ")";
                EXPECT_EQ(*p->current_dof, nullptr) << "face point " << p->id;
                EXPECT_EQ(nodal[static_cast<std::size_t>(p->id)], p->x < 0.5 ? value : -value)
                    << "face point " << p->id;
                // The corners end here, so the top-row checks below see only points that are free
                // to follow their image.
                continue;
            }
            EXPECT_GE(*p->current_dof_number, 0) << "point " << p->id;
            if (p->y > 1.0 - 1e-9) {
                ASSERT_NE(p->link, nullptr) << "top point " << p->id;
                const fem2d_Point* image = p->link->target.point;
                EXPECT_NEAR(image->x, p->x, 1e-12);
                EXPECT_NEAR(image->y, 0.0, 1e-12);
                // Both points share one unknown even in the anti-periodic case; the sign is kept
                // in the link's factor.
                EXPECT_EQ(*p->current_dof_number, *image->current_dof_number);
                EXPECT_EQ(p->link->factor, sign);
            }
        }
        // The nodal array is destroyed before the fixture's mesh, so the mesh must not keep
        // pointing to it.
        w.mesh->points->solution = nullptr;
    }
}
