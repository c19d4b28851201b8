// The wave-propagation entry announces its formulation and solves nothing;
// its own e-oriented solve stops at the matrix equation, which has no
// material property for problem type 7.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_WavePropagation.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace mesh_fixtures;

namespace {

struct WaveProblem {
    explicit WaveProblem(int problem_type) : sys(0, "case"), mesh(make_rectangle(2, 2))
    {
        sys.problem_type = problem_type;
        sys.formulation = 0;
        sys.frequency = 1e3;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        // sigma 1e6, mu_r 1 at 1 kHz: delta = sqrt(2 / (omega mu0 sigma)) = 15.9 mm
        material.set_conduc(1e6);
        material.set_permeability(1.0);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 4;
        add_domains(*mesh, {DomainSpec(4, &material)});
        bind_domains(*mesh);
        mesh->domains->head->conductor_identification();
    }
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material material{1};
};

}  // namespace

TEST(WavePropagation, EntryAnnouncesFormulationOneAndSolvesNothing)
{
    struct Case {
        bool in_plane;
        const char* notice;
    };
    const Case cases[] = {
        {true, " h oriented formulation is to be checked...\n"},
        {false, " e oriented formulation is not developed, use h oriented formulation instead (Formulation = 1).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_plane ? "in-plane E" : "normal E");
        WaveProblem w(7);
        w.sys.inplane_e = c.in_plane;
        testing::internal::CaptureStdout();
        fem2d_WavePropagation wave;
        EXPECT_EQ(wave.fem2d_wave_propagation(&w.sys, w.mesh.get()), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" Frequency: 1.000000e+03\n"), std::string::npos);
        EXPECT_NE(out.find(" Domain 4: penetration depth: 1.59"), std::string::npos);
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
        EXPECT_NE(out.find("Electromagnetic wave solver: problem definition incompatible\n"), std::string::npos);
        EXPECT_EQ(w.sys.solution_list->first, nullptr);
    }
    {
        // The e-oriented solve reaches the matrix equation, which refuses
        // problem type 7; nothing is left allocated (leak check).
        WaveProblem w(7);
        testing::internal::CaptureStdout();
        fem2d_WavePropagation wave;
        wave.fem2d_wave_propagation(&w.sys, w.mesh.get());
        w.sys.solution_list->first->solution_vector_allocation(w.mesh.get(), 7, nullptr);
        try {
            wave.e_oriented_solver();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 11);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(wave.x, nullptr);
    }
}
