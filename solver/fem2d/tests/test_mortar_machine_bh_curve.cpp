// The rotating-machine entry's common B-H curve: the file at the machine's
// bh_curve_path replaces the curve of every nonlinear material; without
// the file the materials keep their own (a "Warning:" line); a file of
// more than 100 points is refused before any material changes.
#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_RotatingMachinary.h"
#include "fem_Material.h"
#include "yException2D_Parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the curve replacement on a two-material square and checks what becomes of the iron's own
// curve, the machine's nonlinear flag and the printed text. A case builds the fixture, points the
// machine at a path in a temporary folder, writes a generated curve there unless the file is meant
// to be absent, and calls set_domain_nonlinear, which this type makes callable from the tests. The
// path must be set before that call, since the call reads it.
struct Machine : fem2d_RotatingMachinary {
    using fem2d_RotatingMachinary::set_domain_nonlinear;
};

// Iron (nonlinear, its own two-point curve) and air on a square.
struct IronAndAir {
    // The domains get the addresses of the two materials and the machine borrows the mesh pointer,
    // so the fixture has to stay where it was built.
    std::unique_ptr<Fem2d_Mesh> mesh = mesh_fixtures::make_rectangle(2, 1);
    fem_Material iron{2}, air{2};
    Machine machine;

    explicit IronAndAir(bool nonlinear)
    {
        mesh_fixtures::set_domain_range(*mesh, 0, 1, 1);
        mesh_fixtures::set_domain_range(*mesh, 2, 3, 2);
        mesh_fixtures::add_domains(*mesh, {{1, &iron}, {2, &air}});
        mesh_fixtures::bind_domains(*mesh);
        // Only this mark separates the cases: the iron has its two-point table either way, so a
        // linear problem also has a curve that could be overwritten by mistake.
        if (nonlinear)
            mesh->domains->head->set_nonlinear();
        iron.BH_table_allocate(2);
        iron.H_set_value(0, 0.0);
        iron.B_set_value(0, 0.0);
        iron.H_set_value(1, 10.0);
        iron.B_set_value(1, 2.0);
        machine.mesh = mesh.get();
    }
};

// Row k holds k, H = 100 (k - 1) and B = 0.01 (k - 1); row 3 reads 3, 200, 0.02. Six printed
// decimals hold these values in full, so the tests can compare exactly.
std::string curve_of(int points)
{
    std::string text = "NumberPoints " + std::to_string(points) + "\n";
    for (int k = 1; k <= points; ++k)
        text += std::to_string(k) + " " + std::to_string(100.0 * (k - 1)) + " " +
                std::to_string(0.01 * (k - 1)) + "\n";
    return text;
}

} // namespace

TEST(MortarMachineCurve, TheFileAtTheSettingReplacesTheNonlinearCurves)
{
    result_fixtures::TempDir dir;
    IronAndAir m(true);
    m.machine.bh_curve_path = dir.file("iron.txt");
    result_fixtures::write_text(m.machine.bh_curve_path, curve_of(3));
    testing::internal::CaptureStdout();
    m.machine.set_domain_nonlinear();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m.machine.non_linear);
    ASSERT_EQ(m.iron.bh_count, 3);
    EXPECT_EQ(m.iron.bh_h[2], 200.0);
    EXPECT_EQ(m.iron.bh_b[2], 0.02);
    EXPECT_NE(m.iron.BH_spline(0), nullptr);
    EXPECT_EQ(m.air.bh_count, 0) << "a linear material keeps no curve";
}

TEST(MortarMachineCurve, MissingOrOversizedFilesLeaveTheProblemsCurves)
{
    fem2d_RotatingMachinary defaults;
    EXPECT_EQ(defaults.bh_curve_path, "../../bh_curves/bh-curve.txt");

    struct Case {
        const char* name;
        bool nonlinear;
        int points; // 0: no file
        const char* printed;
        bool refused;
    };
    // The linear case does have a valid file, which must be ignored; 101 points is the smallest
    // count over the limit.
    const Case cases[] = {
        {"linear problem", false, 3, "", false},
        {"no file", true, 0, "Warning: the B-H curve file ", false},
        {"101 points", true, 101, "read BH curve from ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result_fixtures::TempDir dir;
        IronAndAir m(c.nonlinear);
        m.machine.bh_curve_path = dir.file("iron.txt");
        if (c.points > 0)
            result_fixtures::write_text(m.machine.bh_curve_path, curve_of(c.points));
        testing::internal::CaptureStdout();
        bool refused = false;
        try {
            m.machine.set_domain_nonlinear();
        } catch (const yException2D_Parse& e) {
            refused = e.code == 12;
        }
        // Fetched after the catch, so text printed before a refusal is checked too.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(refused, c.refused);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
        if (c.points == 0) {
            EXPECT_NE(out.find(m.machine.bh_curve_path), std::string::npos) << out;
        }
        // Holds for the refused file as well: the flag is already set when the exception leaves.
        EXPECT_EQ(m.machine.non_linear, c.nonlinear);
        ASSERT_EQ(m.iron.bh_count, 2) << "the problem's own curve stays";
        // The generated curve would have 0.01 here.
        EXPECT_EQ(m.iron.bh_b[1], 2.0);
    }
}
