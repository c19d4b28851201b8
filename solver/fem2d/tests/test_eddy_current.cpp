// The eddy-current formulation through its entry: a conducting slab
// -a <= x <= a with A = +A1 on x = -a and -A1 on x = a. With
// k = (1 + j)/delta the field is A(x) = -A1 sinh(kx)/sinh(ka), which the
// linear triangles approach as h^2. The h-oriented form is checked on the
// same slab with H fixed on both faces.
#include "support/harmonic_slab.h"
#include "support/mesh_fixtures.h"
#include "temp_folder.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "ISolverContext.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_MOR.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_SolutionSources.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "null_progress.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

using namespace harmonic_slab;

// Largest nodal deviation from the analytic field, relative to A1: over
// the whole slab and on the first column inside each face, whose rows meet
// the fixed face columns.
struct SlabError {
    double all = 0.0, beside_faces = 0.0;
};

SlabError slab_error(int nx, double delta, const std::filesystem::path& folder)
{
    Slab s(nx, 3, folder);
    const double mu = s.material.get_material(short{2});
    s.sys.frequency = 2.0 / (delta * delta * 2.0 * std::numbers::pi * mu * kSigma);
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    EXPECT_EQ(ec.fem2d_eddy_current(&s.sys, s.mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    const fem2d_Solution* sol = s.sys.solution_list->first;
    const std::complex<double> k(1.0 / delta, 1.0 / delta);
    const double h = 2.0 * kHalfWidth / nx;
    SlabError e;
    for (const fem2d_Point* p = s.mesh->points->head; p; p = p->next) {
        const std::complex<double> exact = -kA1 * std::sinh(k * p->x) / std::sinh(k * kHalfWidth);
        const std::complex<double> got(sol->nodal_values[p->id], sol->nodal_values_imag[p->id]);
        const double err = std::abs(got - exact) / kA1;
        e.all = std::max(e.all, err);
        if (std::fabs(std::fabs(p->x) - (kHalfWidth - h)) < 1e-9)
            e.beside_faces = std::max(e.beside_faces, err);
    }
    return e;
}

} // namespace

TEST(EddyCurrent, SlabFieldConvergesToTheSinhProfile)
{
    ombrelix_test::TempFolder folder;
    const double delta = 0.4; // skin depth well inside the slab
    const SlabError e8 = slab_error(8, delta, folder.path());
    const SlabError e16 = slab_error(16, delta, folder.path());
    const SlabError e32 = slab_error(32, delta, folder.path());
    // Second order: halving h divides the nodal error towards four
    // (observed 3.7 then 3.9 overall; before the conductivity term took the
    // fixed face values into the right-hand side, 2.6 then 3.2 with 0.74 %
    // left at h = delta / 6.4).
    EXPECT_LT(e16.all, e8.all / 3.5);
    EXPECT_LT(e32.all, e16.all / 3.7);
    EXPECT_LT(e32.all, 2.5e-3); // 0.20 % observed at h = delta / 6.4
    // The rows beside the faces converge at the same order (observed 4.6
    // and 5.3).
    EXPECT_LT(e16.beside_faces, e8.beside_faces / 3.5);
    EXPECT_LT(e32.beside_faces, e16.beside_faces / 3.7);
}

namespace {

// The conducting slab on a mesh that is its own mirror image about
// mid-height, faces A = +face and -face, its lower and upper halves two
// domains of the one material, with an optional bottom-top matching pair.
struct MirrorSlab {
    MirrorSlab(const std::filesystem::path& folder, double face)
        : sys(0, (folder / "case").string().c_str()),
          mesh(make_mirrored_rectangle(16, 8, -kHalfWidth, 0.0, kHalfWidth, 1.0))
    {
        std::strncpy(sys.project_folder, folder.string().c_str(), sizeof sys.project_folder - 1);
        sys.problem_type = 3;
        sys.inplane_e = false;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        material.set_conduc(kSigma);
        material.set_permeability(1.0);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = t->points[0]->y + t->points[1]->y + t->points[2]->y < 1.5 ? 1 : 2;
        add_domains(*mesh, {DomainSpec(1, &material), DomainSpec(2, &material)});
        bind_domains(*mesh);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            d->conductor_identification();
            d->eddycurrent_identification();
        }
        for (const int side : {kLeft, kRight}) {
            auto* d = new fem2d_Dirichlet();
            d->id = side;
            d->set_value(side == kLeft ? face : -face);
            sys.bndcd_list->add_dirichlet(d);
        }
    }
    // Current density +J in the lower half, -J in the upper one.
    void opposite_currents(double J)
    {
        fem2d_Domain* d = mesh->domains->head;
        for (fem_Source* s : {&lower, &upper}) {
            char name[] = "J";
            s->set_type(4);
            s->set_name(name);
            s->set_value(s == &lower ? J : -J);
            d->set_source(s);
            d = d->next;
        }
    }
    void bottom_to_top(double sign)
    {
        auto* m = new fem2d_MtchBndr;
        m->set_master(new fem2d_MasterRef);
        m->master->id = kBottom;
        m->set_slave(new fem2d_SlaveRef);
        m->slave->id = kTop;
        m->set_sign(sign);
        sys.bndcd_list->add_matching(m);
        testing::internal::CaptureStdout();
        m->match_boundaries(mesh.get());
        testing::internal::GetCapturedStdout();
    }
    // The nodal field by point id at skin depth delta.
    std::vector<std::complex<double>> solve(double delta)
    {
        sys.frequency = 2.0 / (delta * delta * 2.0 * std::numbers::pi *
                               material.get_material(short{2}) * kSigma);
        testing::internal::CaptureStdout();
        EXPECT_EQ(fem2d_EddyCurrent().fem2d_eddy_current(&sys, mesh.get()), 0);
        testing::internal::GetCapturedStdout();
        const fem2d_Solution* sol = sys.solution_list->first;
        std::vector<std::complex<double>> field;
        for (int i = 0; i < mesh->points->count; ++i)
            field.emplace_back(sol->nodal_values[i], sol->nodal_values_imag[i]);
        return field;
    }
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material material{1};
    fem_Source lower, upper;
};

} // namespace

// The faces' corners lie on the (anti-)periodic bottom and top and keep
// their fixed values. On a mesh that is its own mirror image about
// mid-height, a field that is even about mid-height (faces at +-A1: the
// y-independent sinh profile) or odd (faces at 0, current densities +J
// below and -J above) takes the pairing by itself: the periodic and the
// anti-periodic solves are the solves with natural bottom and top.
// Numbered as periodic unknowns, the corners were free (the periodic
// slab's corners 28 % of A1 off).
TEST(EddyCurrent, DirichletCornersOnPeriodicSidesKeepTheirValues)
{
    ombrelix_test::TempFolder folder;
    const double delta = 0.4;
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "periodic" : "anti-periodic");
        const double face = sign > 0 ? kA1 : 0.0;
        MirrorSlab paired(folder.path(), face), natural(folder.path(), face);
        if (sign < 0) {
            paired.opposite_currents(1e6);
            natural.opposite_currents(1e6);
        }
        paired.bottom_to_top(sign);
        const auto got = paired.solve(delta);
        const auto want = natural.solve(delta);
        ASSERT_EQ(got.size(), want.size());
        double scale = 0.0, bottom = 0.0;
        for (const fem2d_Point* p = natural.mesh->points->head; p; p = p->next) {
            scale = std::max(scale, std::abs(want[static_cast<std::size_t>(p->id)]));
            if (p->y < 1e-9)
                bottom = std::max(bottom, std::abs(want[static_cast<std::size_t>(p->id)]));
        }
        ASSERT_GT(bottom, 0.1 * scale); // the paired sides carry the field
        const std::complex<double> k(1.0 / delta, 1.0 / delta);
        for (const fem2d_Point* p = paired.mesh->points->head; p; p = p->next) {
            const auto i = static_cast<std::size_t>(p->id);
            EXPECT_LT(std::abs(got[i] - want[i]), 1e-9 * scale)
                << "point " << p->id << " (" << p->x << ", " << p->y << ")";
            if (std::fabs(std::fabs(p->x) - kHalfWidth) < 1e-9) {
                EXPECT_EQ(got[i], std::complex<double>(p->x < 0.0 ? face : -face, 0.0))
                    << "face point " << p->id;
            }
            if (sign > 0) {
                const std::complex<double> exact =
                    -kA1 * std::sinh(k * p->x) / std::sinh(k * kHalfWidth);
                EXPECT_LT(std::abs(got[i] - exact), 1e-2 * kA1) << "point " << p->id;
            }
        }
    }
}

// A "Voltage" on the conductor is not assembled by the e-oriented kernels:
// the run names it in one warning and the field is the source-free slab's;
// a current density is assembled and not named.
TEST(EddyCurrent, SourceTheKernelsDoNotUseIsNamed)
{
    ombrelix_test::TempFolder folder;
    const auto nodal_field = [](const Slab& s) {
        const fem2d_Solution* sol = s.sys.solution_list->first;
        return std::vector<double>(sol->nodal_values, sol->nodal_values + s.mesh->points->count);
    };
    Slab plain(8, 3, folder.path());
    plain.sys.frequency = 50.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fem2d_EddyCurrent().fem2d_eddy_current(&plain.sys, plain.mesh.get()), 0);
    testing::internal::GetCapturedStdout();

    const struct {
        int kind;
        int warnings;
    } cases[] = {{2, 1}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        Slab s(8, 3, folder.path());
        s.sys.frequency = 50.0;
        char name[] = "I1";
        fem_Source source;
        source.set_type(c.kind);
        source.set_name(name);
        source.set_value(c.kind == 4 ? 1e6 : 100.0);
        s.mesh->domains->head->set_name("slab");
        s.mesh->domains->head->set_source(&source);
        testing::internal::CaptureStdout();
        EXPECT_EQ(fem2d_EddyCurrent().fem2d_eddy_current(&s.sys, s.mesh.get()), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string warning =
            "Warning: source \"I1\" of kind Voltage on domain \"slab\" (id 1) "
            "is not used by the eddy-current formulation; it is ignored.\n";
        EXPECT_EQ(out.find(warning) != std::string::npos, c.warnings == 1) << out;
        EXPECT_EQ(out.find("Warning: source") != std::string::npos, c.warnings > 0) << out;
        if (c.kind == 2)
            EXPECT_EQ(nodal_field(s), nodal_field(plain));
        else
            EXPECT_NE(nodal_field(s), nodal_field(plain));
    }
}

namespace {

using cplx = std::complex<double>;

// A reduced model over the slab's unknowns (numbered by the model) with
// the given basis vectors and `rows` zero coordinate rows; it owns them.
// The slab gets the solution arrays a full run would have left.
std::unique_ptr<fem2d_MOR> slab_model(Slab& s, const std::vector<std::vector<cplx>>& basis,
                                      int rows)
{
    fem2d_SolutionList& list = *s.sys.solution_list;
    if (!list.first)
        list.first = list.last = new fem2d_Solution();
    list.first->solution_vector_allocation(s.mesh.get(), s.sys.problem_type, nullptr);
    auto model = std::make_unique<fem2d_MOR>(&s.sys, s.mesh.get(), true);
    model->is_complex = true;
    model->num_basis = static_cast<int>(basis.size());
    model->complex_basis = new cplx*[basis.size()];
    for (std::size_t j = 0; j < basis.size(); ++j) {
        model->complex_basis[j] = new cplx[basis[j].size()];
        std::copy(basis[j].begin(), basis[j].end(), model->complex_basis[j]);
    }
    model->num_samples = rows;
    model->complex_coords = new cplx*[rows];
    for (int i = 0; i < rows; ++i)
        model->complex_coords[i] = new cplx[basis.size()]();
    return model;
}

// The slab's full solve by unknown number (the numbering the model gives).
std::vector<cplx> full_solve_by_dof(const std::filesystem::path& folder, double frequency)
{
    Slab s(8, 3, folder);
    s.sys.frequency = frequency;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fem2d_EddyCurrent().fem2d_eddy_current(&s.sys, s.mesh.get()), 0);
    const fem2d_MOR numbering(&s.sys, s.mesh.get(), true);
    testing::internal::GetCapturedStdout();
    std::vector<cplx> x(static_cast<std::size_t>(numbering.num_dofs));
    const fem2d_Solution* sol = s.sys.solution_list->first;
    for (const fem2d_Point* p = s.mesh->points->head; p; p = p->next)
        if (const int d = *p->current_dof_number; d >= 0)
            x[static_cast<std::size_t>(d)] =
                cplx(sol->nodal_values[p->id], sol->nodal_values_imag[p->id]);
    return x;
}

} // namespace

// The Galerkin projection with a full basis (unit vectors, or any complex
// basis of full rank), from either matrix storage, reproduces the full
// solve, and a one-vector basis
// holding the full answer gets the coordinate 1. The reduced system is
// solved in single precision: 1e-5 covers its rounding on this
// well-conditioned system of 14 unknowns.
TEST(EddyCurrent, ReducedSolveWithAFullBasisGivesTheFullSolve)
{
    ombrelix_test::TempFolder folder;
    const double frequency = 50.0;
    const std::vector<cplx> full = full_solve_by_dof(folder.path(), frequency);
    const std::size_t n = full.size();
    ASSERT_GT(n, 10u);
    double scale = 0.0;
    for (const cplx& v : full)
        scale = std::max(scale, std::abs(v));

    const cplx skew(0.5, 0.25);
    const struct {
        const char* name;
        std::function<std::vector<cplx>(std::size_t)> vector; // basis vector j
    } bases[] = {{"unit vectors",
                  [&](std::size_t j) {
                      std::vector<cplx> v(n);
                      v[j] = 1.0;
                      return v;
                  }},
                 {"a skewed full basis", [&](std::size_t j) {
                      std::vector<cplx> v(n);
                      v[j] = 1.0;
                      if (j + 1 < n)
                          v[j + 1] = skew;
                      return v;
                  }}};
    for (const auto& b : bases)
        for (const int storage : {1, 0}) { // symmetric rows, coordinates
            SCOPED_TRACE(testing::Message() << b.name << ", storage " << storage);
            Slab s(8, 3, folder.path());
            s.sys.frequency = frequency;
            s.sys.sys_option = static_cast<std::uint8_t>(storage);
            std::vector<std::vector<cplx>> basis;
            for (std::size_t j = 0; j < n; ++j)
                basis.push_back(b.vector(j));
            testing::internal::CaptureStdout();
            const auto model = slab_model(s, basis, 2);
            ASSERT_EQ(static_cast<std::size_t>(model->num_dofs), n);
            EXPECT_EQ(
                fem2d_EddyCurrent().fem2d_eddy_current_mor(&s.sys, s.mesh.get(), model.get(), 1),
                0);
            testing::internal::GetCapturedStdout();
            for (std::size_t k = 0; k < n; ++k) {
                cplx restored(0.0, 0.0);
                for (std::size_t j = 0; j < n; ++j)
                    restored += basis[j][k] * model->complex_coords[1][j];
                EXPECT_LT(std::abs(restored - full[k]), 1e-5 * scale) << "unknown " << k;
            }
            EXPECT_EQ(model->complex_coords[0][0], cplx(0.0, 0.0))
                << "only the sample's row is written";
        }

    Slab s(8, 3, folder.path());
    s.sys.frequency = frequency;
    testing::internal::CaptureStdout();
    const auto model = slab_model(s, {full}, 1);
    EXPECT_EQ(fem2d_EddyCurrent().fem2d_eddy_current_mor(&s.sys, s.mesh.get(), model.get(), 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_LT(std::abs(model->complex_coords[0][0] - 1.0), 1e-5);
}

TEST(EddyCurrent, ReducedSolveRefusesAModelThatDoesNotFit)
{
    ombrelix_test::TempFolder folder;
    Slab s(8, 3, folder.path());
    s.sys.frequency = 50.0;
    testing::internal::CaptureStdout();
    const auto short_basis = slab_model(s, {std::vector<cplx>(3, 1.0)}, 1);
    short_basis->num_dofs = 3;
    const struct {
        const char* name;
        fem2d_MOR* model;
        int sample;
    } cases[] = {{"no model", nullptr, 0},
                 {"a sample past the rows", short_basis.get(), 1},
                 {"a negative sample", short_basis.get(), -1},
                 {"a basis shorter than the unknowns", short_basis.get(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fem2d_EddyCurrent().fem2d_eddy_current_mor(&s.sys, s.mesh.get(), c.model, c.sample);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 22);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(short_basis->complex_coords[0][0], cplx(0.0, 0.0));

    // The entry's refusals: another problem type, the h-oriented form
    // without an in-plane field (status 1, nothing solved).
    s.sys.problem_type = 2;
    testing::internal::CaptureStdout();
    EXPECT_THROW(
        fem2d_EddyCurrent().fem2d_eddy_current_mor(&s.sys, s.mesh.get(), short_basis.get(), 0),
        yException2D);
    s.sys.problem_type = 3;
    s.sys.formulation = 1;
    EXPECT_EQ(
        fem2d_EddyCurrent().fem2d_eddy_current_mor(&s.sys, s.mesh.get(), short_basis.get(), 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: the h formulation solver with edge element is not implemented!"),
              std::string::npos);
}

TEST(EddyCurrent, SystemFlagsAreRestoredOnReturnAndOnThrow)
{
    ombrelix_test::TempFolder folder;
    for (bool in_plane : {false, true}) {
        SCOPED_TRACE(in_plane ? "throwing (in-plane E)" : "solving");
        Slab s(4, 3, folder.path());
        s.sys.frequency = 50.0;
        s.sys.inplane_e = in_plane;
        s.sys.formulation = 0;
        s.sys.sys_option = 1;
        s.sys.use_direct_solver = false;
        s.sys.solver_method = 2;
        testing::internal::CaptureStdout();
        fem2d_EddyCurrent ec;
        if (in_plane)
            EXPECT_THROW(ec.fem2d_eddy_current(&s.sys, s.mesh.get()), yException2D);
        else
            EXPECT_EQ(ec.fem2d_eddy_current(&s.sys, s.mesh.get()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.sys.problem_type, 3);
        EXPECT_EQ(s.sys.formulation, 0);
        EXPECT_EQ(s.sys.sys_option, 1);
        EXPECT_FALSE(s.sys.use_direct_solver);
        EXPECT_EQ(s.sys.solver_method, 2);
        EXPECT_TRUE(s.sys.complex_valued);
    }
}

TEST(EddyCurrent, RefusedPathsGiveTheirMessagesAndNoSuccess)
{
    ombrelix_test::TempFolder folder;
    struct Logger : KOR::ILogger {
        void log(const char* line) override { lines.emplace_back(line); }
        std::vector<std::string> lines;
    };
    {
        SCOPED_TRACE("wrong problem type");
        Slab s(2, 5, folder.path());
        Logger logger;
        s.sys.logger = &logger;
        testing::internal::CaptureStdout();
        fem2d_EddyCurrent ec;
        try {
            ec.fem2d_eddy_current(&s.sys, s.mesh.get());
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 3);
            EXPECT_EQ(e.message, "Eddy Current solver: problem definition incompatible");
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Eddy Current solver: problem definition incompatible\n"),
                  std::string::npos);
        ASSERT_EQ(logger.lines.size(), 1u);
        EXPECT_EQ(s.sys.solution_list->first, nullptr);
        s.sys.logger = nullptr;
    }
    {
        SCOPED_TRACE("h-oriented form without in-plane E");
        Slab s(2, 3, folder.path());
        s.sys.formulation = 1;
        s.sys.frequency = 50.0;
        testing::internal::CaptureStdout();
        fem2d_EddyCurrent ec;
        EXPECT_EQ(ec.fem2d_eddy_current(&s.sys, s.mesh.get()), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error: the h formulation solver with edge element is not implemented!"),
                  std::string::npos);
    }
}

TEST(EddyCurrent, LoadsReportAFileThatDoesNotOpen)
{
    ombrelix_test::TempFolder folder;
    Slab s(2, 3, folder.path());
    std::strncpy(s.sys.primal_solution_name, (folder.path() / "missing_primal").string().c_str(),
                 255);
    std::strncpy(s.sys.dual_solution_name, (folder.path() / "missing_dual").string().c_str(), 255);
    fem2d_EddyCurrent ec;
    ec.sys = &s.sys;
    ec.mesh = s.mesh.get();
    ec.set_solution();
    EXPECT_THROW(ec.load_primal_solution(), yException2D);
    EXPECT_THROW(ec.load_dual_solution(), yException2D);
    EXPECT_EQ(ec.result_file, nullptr);
}

TEST(EddyCurrent, HOrientedSlabFieldIsTheCoshProfile)
{
    // In-plane E: H normal to the plane, H = H0 on both faces, so
    // H(x) = H0 cosh(kx)/cosh(ka); the permeability term lifts the fixed
    // values.
    ombrelix_test::TempFolder folder;
    const double delta = 0.4, h0 = 100.0;
    std::vector<double> errors;
    for (int nx : {8, 16, 32}) {
        Slab s(nx, 3, folder.path());
        s.sys.inplane_e = true;
        s.sys.formulation = 1;
        s.sys.use_direct_solver = true;
        s.sys.solver_method = 0;
        for (fem2d_Dirichlet* d = s.sys.bndcd_list->dirichlet_head; d; d = d->next)
            d->set_value(h0);
        const double mu = s.material.get_material(short{2});
        s.sys.frequency = 2.0 / (delta * delta * 2.0 * std::numbers::pi * mu * kSigma);
        testing::internal::CaptureStdout();
        fem2d_EddyCurrent ec;
        EXPECT_EQ(ec.fem2d_eddy_current(&s.sys, s.mesh.get()), 0);
        testing::internal::GetCapturedStdout();
        const fem2d_Solution* sol = s.sys.solution_list->first;
        const std::complex<double> k(1.0 / delta, 1.0 / delta);
        double worst = 0.0;
        for (const fem2d_Point* p = s.mesh->points->head; p; p = p->next) {
            const std::complex<double> exact = h0 * std::cosh(k * p->x) / std::cosh(k * kHalfWidth);
            const std::complex<double> got(sol->nodal_values[p->id], sol->nodal_values_imag[p->id]);
            worst = std::max(worst, std::abs(got - exact) / h0);
        }
        errors.push_back(worst);
    }
    // Second order: observed ratios 3.7 and 3.9.
    EXPECT_LT(errors[1], errors[0] / 3.4);
    EXPECT_LT(errors[2], errors[1] / 3.4);
    EXPECT_LT(errors[2], 3e-3); // 0.17 % observed at h = delta / 6.4
}

TEST(EddyCurrent, ParametricRunChainsRecordsWithCircuitArrays)
{
    // The left face's A is swept over 1, 2, 3 times A1 (the right face stays
    // at -A1); every record gets the circuit arrays the e-oriented map
    // writes into, and the fields follow linearity: A_i - A_1 is
    // (s_i - s_1) times the field of the left face alone.
    ombrelix_test::TempFolder folder;
    Slab s(8, 3, folder.path());
    s.sys.frequency = 50.0;
    s.sys.circuit_list = new fem2d_CircuitList(); // owned by the system
    s.sys.circuit_list->count = 2;
    auto* p = new fem_Param; // owned by the system
    p->set_name("A");
    const double samples[] = {kA1, 2.0 * kA1, 3.0 * kA1};
    p->sampling("table", samples, 3);
    p->is_bound = true;
    p->value_ptr = &s.sys.bndcd_list->dirichlet_head->value_;
    s.sys.parameters.push_back(p);
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    EXPECT_EQ(ec.parametric_analysis(&s.sys, s.mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    std::vector<const fem2d_Solution*> chain;
    for (const fem2d_Solution* r = s.sys.solution_list->first; r; r = r->next)
        chain.push_back(r);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(s.sys.solution_list->last, chain.back());
    EXPECT_FALSE(s.sys.parameter_bound);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chain[i]->sample, i);
        EXPECT_NE(chain[i]->circuit_values, nullptr);
        EXPECT_NE(chain[i]->circuit_values_imag, nullptr);
    }
    const fem2d_Point* mid = nullptr; // a point inside the slab
    for (const fem2d_Point* q = s.mesh->points->head; q; q = q->next)
        if (std::fabs(q->x + 0.5) < 1e-12)
            mid = q;
    ASSERT_NE(mid, nullptr);
    auto at = [&](int i) {
        return std::complex<double>(chain[i]->nodal_values[mid->id],
                                    chain[i]->nodal_values_imag[mid->id]);
    };
    EXPECT_GT(std::abs(at(1) - at(0)), 1e-3 * kA1); // the sweep changed the field
    EXPECT_LT(std::abs((at(2) - at(0)) - 2.0 * (at(1) - at(0))),
              1e-9 * kA1); // direct solves: rounding
}

TEST(EddyCurrent, CancelAtEachCheckpointEndsTheRunQuietly)
{
    // Positions 5 (set-up), 10 (solve) and 90 (after the solve): the run
    // stops there with nothing mapped; the leak check of the sanitizer build
    // proves the matrix, dof list and unknowns are freed.
    ombrelix_test::TempFolder folder;
    class CancelAt : public ombrelix_test::NullProgress {
    public:
        explicit CancelAt(int p) : at(p) {}
        bool isCanceled() override { return last == at; }
        void setPosition(int p) override { last = p; }
        int at, last = -1;
    };
    struct Context : ISolverContext {
    } context;
    for (int position : {5, 10, 90}) {
        SCOPED_TRACE(position);
        Slab s(4, 3, folder.path());
        s.sys.frequency = 50.0;
        CancelAt progress(position);
        s.sys.context = &context;
        s.sys.progress = &progress;
        testing::internal::CaptureStdout();
        fem2d_EddyCurrent ec;
        EXPECT_EQ(ec.fem2d_eddy_current(&s.sys, s.mesh.get()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ec.x, nullptr);
        EXPECT_EQ(s.sys.solution_list->first->num_dofs, 0); // nothing mapped
        EXPECT_EQ(s.sys.sys_option, 1);                     // flags back
        s.sys.context = nullptr;
        s.sys.progress = nullptr;
    }
}

namespace {

// A strip 0 <= x <= 1, -a <= y <= a with in-plane E, fed by the Current
// sources on its ends: the steady pre-solve gives J0 = I / (2a) along x,
// and the h-oriented form solves -((H' - J0) / sigma)' + j omega mu H = 0
// across the width with the sides free, so
// H(y) = (J0 / k) sinh(ky) / cosh(ka), k = (1 + j) / delta; its
// low-frequency limit J0 y is the field of the current sheet, +-I/2 on the
// sides. Returns the largest nodal error on the middle column x = 1/2,
// relative to max |H| = |H(a)| (next to the terminal corners the error
// falls only as h). With held = {H(-a), H(a)} the sides are held: the
// current no longer enters, and H = S cosh(ky) / cosh(ka) + D sinh(ky) /
// sinh(ka) with S, D the half sum and half difference of the held values.
double strip_h_error(int ny, double delta, double I, const std::filesystem::path& folder,
                     const std::vector<double>& held = {})
{
    const double a = 0.5;
    Fem2d_Sys sys(0, (folder / "strip").string().c_str());
    std::strncpy(sys.project_folder, folder.string().c_str(), sizeof sys.project_folder - 1);
    auto mesh = make_rectangle(4, ny, 0.0, -a, 1.0, a);
    fem_Material material{1};
    make_one_conductor(*mesh, material);
    sys.problem_type = 3;
    sys.inplane_e = true;
    sys.formulation = 1;
    sys.use_direct_solver = true;
    sys.solver_method = 0;
    sys.bndcd_list = new fem2d_BndcdList();
    sys.solution_list = new fem2d_SolutionList();
    sys.source_list = new fem_SourceList;
    for (int panel : {kLeft, kRight}) { // the pair of current terminals
        auto* s = new fem_Source(2);
        s->set_type(1);
        s->set_value(I);
        s->set_panel_id(panel);
        sys.source_list->sources.push_back(s);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        auto* d = new fem2d_Dirichlet;
        d->id = d->panel_ref = i == 0 ? kBottom : kTop;
        d->set_value(held[i]);
        sys.bndcd_list->add_dirichlet(d);
        ++sys.bndcd_list->num_dirichlet;
    }
    const double mu = material.get_material(short{2});
    sys.frequency = 2.0 / (delta * delta * 2.0 * std::numbers::pi * mu * kSigma);
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    int status = -1;
    std::string error;
    try {
        status = ec.fem2d_eddy_current(&sys, mesh.get());
    } catch (const yExceptionBase& e) {
        error = e.message;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sys.problem_type, 3); // the pre-solve's settings are undone
    const fem2d_Solution* sol = sys.solution_list->first;
    const std::complex<double> k(1.0 / delta, 1.0 / delta);
    const double J0 = I / (2.0 * a);
    auto exact = [&](double y) {
        if (held.empty())
            return J0 / k * std::sinh(k * y) / std::cosh(k * a);
        const double sum = (held[1] + held[0]) / 2, difference = (held[1] - held[0]) / 2;
        return sum * std::cosh(k * y) / std::cosh(k * a) +
               difference * std::sinh(k * y) / std::sinh(k * a);
    };
    double worst = 0.0;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const std::complex<double> h(sol->nodal_values[p->id], sol->nodal_values_imag[p->id]);
        if (std::fabs(p->x - 0.5) < 1e-9)
            worst = std::max(worst, std::abs(h - exact(p->y)));
    }
    return worst / std::abs(exact(a));
}

} // namespace

TEST(EddyCurrent, HOrientedStripDrivenByTheSteadyPreSolveIsTheSkinProfile)
{
    ombrelix_test::TempFolder folder;
    const double delta = 0.25; // a = 2 delta: a clear skin effect
    std::vector<double> errors;
    for (int ny : {8, 16, 32})
        errors.push_back(strip_h_error(ny, delta, 2.0, folder.path()));
    // Second order: observed ratios 4.0 and 4.0, 0.15 % left at h = delta / 8.
    EXPECT_LT(errors[1], errors[0] / 3.7);
    EXPECT_LT(errors[2], errors[1] / 3.7);
    EXPECT_LT(errors[2], 2e-3);
    // The field follows the source current (it once stayed that of 100 A
    // whatever the source): the relative error is that of I = 2.
    EXPECT_NEAR(strip_h_error(16, delta, 7.0, folder.path()), errors[1], 1e-9);
    // At low frequency it is the current sheet's field J0 y, linear and so
    // exact in P1 (4e-11 observed: the direct solve's rounding).
    EXPECT_LT(strip_h_error(16, 40.0, 2.0, folder.path()), 1e-8);
    // Held sides: the held values' lift stands beside the current's loads.
    EXPECT_LT(strip_h_error(32, delta, 2.0, folder.path(), {-3.0, 5.0}), 2e-3);
}

namespace {

// The current strip of strip_h_error (2 A between its Current terminals
// unless terminals is false) with one more source of the given kind on the
// strip's domain; kind 0: none. The entry's status, the refusal's type,
// code and message, the printed lines and the largest |H| left.
struct StripOutcome {
    int status = -1, type = 0, code = 0;
    std::string error, out;
    double peak = 0.0;
};

StripOutcome strip_with_domain_source(int kind, bool terminals, const std::filesystem::path& folder)
{
    Fem2d_Sys sys(0, (folder / "strip").string().c_str());
    std::strncpy(sys.project_folder, folder.string().c_str(), sizeof sys.project_folder - 1);
    auto mesh = make_rectangle(4, 8, 0.0, -0.5, 1.0, 0.5);
    fem_Material material{1};
    make_one_conductor(*mesh, material);
    mesh->domains->head->set_name("strip");
    sys.problem_type = 3;
    sys.inplane_e = true;
    sys.formulation = 1;
    sys.use_direct_solver = true;
    sys.solver_method = 0;
    sys.frequency = 50.0;
    sys.bndcd_list = new fem2d_BndcdList();
    sys.solution_list = new fem2d_SolutionList();
    sys.source_list = new fem_SourceList;
    if (terminals)
        for (int panel : {kLeft, kRight}) {
            auto* s = new fem_Source(2);
            s->set_type(1);
            s->set_value(2.0);
            s->set_panel_id(panel);
            sys.source_list->sources.push_back(s);
        }
    char name[] = "extra";
    if (kind != 0) {
        auto* s = new fem_Source(2);
        s->set_type(kind);
        s->set_name(name);
        s->set_value(kind == 4 ? 1e6 : 5.0);
        s->set_value(0, 1e3); // a magnetisation's components
        s->set_value(1, 0.0);
        s->set_domain_id(1);
        sys.source_list->sources.push_back(s);
        mesh->domains->head->set_source(s);
    }
    StripOutcome o;
    testing::internal::CaptureStdout();
    try {
        o.status = fem2d_EddyCurrent().fem2d_eddy_current(&sys, mesh.get());
    } catch (const yException2D& e) {
        o.type = e.type;
        o.code = e.code;
        o.error = e.message;
    }
    o.out = testing::internal::GetCapturedStdout();
    if (o.status == 0) {
        const fem2d_Solution* sol = sys.solution_list->first;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            o.peak =
                std::max(o.peak, std::abs(std::complex<double>(sol->nodal_values[p->id],
                                                               sol->nodal_values_imag[p->id])));
    }
    return o;
}

} // namespace

// The h-oriented form with in-plane currents carries the current its
// terminals feed; a domain's current density, coil or total current (a
// current-driven conductor) is out of plane, which it has no term for: the
// field came out without it (zero without terminals, with only the
// terminal-count warning). An in-plane magnetisation has no term in its
// out-of-plane field either (it was loaded as if it had). The entry
// refuses those before it solves; the warning stays the terminals'.
TEST(EddyCurrent, HOrientedSolveRefusesTheCurrentsOfDomains)
{
    ombrelix_test::TempFolder folder;
    const char* const kWarning =
        "Warning: for current version, only 2 current source is supported.";
    const struct {
        const char* name;
        int kind;
        bool terminals;
        const char* refusal; // null: solved
    } cases[] = {
        {"terminals alone", 0, true, nullptr},
        {"a magnetisation beside the terminals", 6, true, "the PermanentMagnet source \"extra\""},
        {"a current density beside the terminals", 4, true, "the CurrentDensity source \"extra\""},
        {"the strip's total current beside the terminals", 1, true,
         "the Coil/Coil2d/Current source \"extra\""},
        {"the strip's total current alone", 1, false, "the Coil/Coil2d/Current source \"extra\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StripOutcome o = strip_with_domain_source(c.kind, c.terminals, folder.path());
        if (!c.refusal) {
            EXPECT_EQ(o.error, "");
            EXPECT_EQ(o.status, 0);
            EXPECT_GT(o.peak, 0.0);
            EXPECT_EQ(o.out.find(kWarning), std::string::npos) << o.out;
            continue;
        }
        EXPECT_EQ(o.status, -1);
        EXPECT_EQ(o.type, 11);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(
            o.error,
            std::string("Eddy Current solver: ") + c.refusal +
                " on domain \"strip\" (id 1) in the h-oriented solve with in-plane currents is not "
                "available in this build");
        EXPECT_EQ(o.out.find(kWarning), std::string::npos) << o.out;
    }
}
