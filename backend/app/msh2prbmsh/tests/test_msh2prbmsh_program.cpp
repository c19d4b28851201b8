// The converter program on meshes that gmsh itself writes, in MSH 2.2 and
// 4.1, in 2-D and 3-D: both formats give the same solver mesh, whose areas,
// volumes and referenced side lengths are those of the geometry, and the
// refusals exit 2 with their reason.
#include "PrbmshFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(OMBRELIX_MSH2PRBMSH_PROGRAM) && defined(OMBRELIX_GMSH_PROGRAM)

using namespace kor::msh2prbmsh;
namespace fs = std::filesystem;

namespace {

// Two 20 x 10 mm regions side by side: surface 1 (physical 7) left, 2
// (physical 3) right; curves: bottom 1, right 2, top 5, left 4.
constexpr const char* kPlateGeo = R"(lc = 2;
Point(1) = {0, 0, 0, lc}; Point(2) = {20, 0, 0, lc}; Point(3) = {40, 0, 0, lc};
Point(4) = {40, 10, 0, lc}; Point(5) = {20, 10, 0, lc}; Point(6) = {0, 10, 0, lc};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 5};
Line(5) = {5, 6}; Line(6) = {6, 1}; Line(7) = {2, 5};
Curve Loop(1) = {1, 7, 5, 6}; Plane Surface(1) = {1};
Curve Loop(2) = {2, 3, 4, -7}; Plane Surface(2) = {2};
Physical Surface("copper", 7) = {1};
Physical Surface("air", 3) = {2};
Physical Curve("bottom", 1) = {1, 2};
Physical Curve("right", 2) = {3};
Physical Curve("top", 5) = {4, 5};
Physical Curve("left", 4) = {6};
)";

// A 10 x 20 x 30 mm box: volume physical 5, its x = 0 face physical 9 and
// the other five faces physical 8.
constexpr const char* kBoxGeo = R"(SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 10, 20, 30};
Mesh.CharacteristicLengthMax = 6;
Physical Volume("block", 5) = {1};
Physical Surface("x0", 9) = {1};
Physical Surface("rest", 8) = {2, 3, 4, 5, 6};
)";

// The default -1 is also what run() stores when the process did not exit by itself, for example on
// a signal, so it can't be mistaken for an exit code of 0, 1 or 2.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Each test works in a directory of its own: every file name passed to the helpers is taken
// relative to dir, which SetUp creates and TearDown deletes.
class ProgramRuns : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The process id and the test name together keep tests apart when several run at once, in
        // one process or in many.
        dir = fs::temp_directory_path() /
              ("msh2prbmsh_program_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same id would bring stale meshes into
        // the test, so it goes first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // This runs after a failed assertion too, so the meshes of a failed test are gone; the
    // assertions therefore print the captured streams.
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p)
    {
        // Binary mode keeps the bytes as written, which the comparison in convertBoth() relies on.
        // A file that can't be opened reads as an empty string, not as an error.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is complete on
        // disk before a program is started on it.
        std::ofstream(dir / name) << text;
    }

    // The program (or gmsh) with its arguments, standard streams captured.
    Outcome run(const std::string& program, const std::string& args)
    {
        // The shell splits args, so callers put single quotes around each path themselves; only
        // the program and the two stream files are quoted here.
        const std::string command = "'" + program + "' " + args + " >'" +
                                    (dir / "out.txt").string() + "' 2>'" +
                                    (dir / "err.txt").string() + "'";
        // system() returns a wait status, not the exit code, hence the macros below. Both stream
        // files are overwritten by the next run, so they are read back at once.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(dir / "out.txt"),
                read(dir / "err.txt")};
    }
    // gmsh meshes geo into name in the given format ("msh22", "msh41").
    void mesh(const std::string& geo, int dimension, const std::string& format,
              const std::string& name, const std::string& more = "")
    {
        // For plate.geo in two dimensions this runs gmsh with '.../plate.geo' -2 -format msh22 -o
        // '.../platemsh22.msh'. The text in more directly follows the format, so it must begin
        // with a blank, as " -bin" does.
        const Outcome g =
            run(OMBRELIX_GMSH_PROGRAM, "'" + (dir / geo).string() + "' -" +
                                           std::to_string(dimension) + " -format " + format + more +
                                           " -o '" + (dir / name).string() + "'");
        // A fatal assertion leaves only this helper, not the calling test, which goes on to
        // convert a mesh that may not be there.
        ASSERT_EQ(g.exitCode, 0) << g.out << g.err;
    }
    Outcome convert(const std::string& in, const std::string& out)
    {
        return run(OMBRELIX_MSH2PRBMSH_PROGRAM,
                   "'" + (dir / in).string() + "' '" + (dir / out).string() + "'");
    }
    // The geometry meshed by gmsh in MSH 2.2 and 4.1 and each converted:
    // the program's output of the 4.1 file, its .prbmsh text, and whether
    // the 2.2 file gave the same bytes.
    struct BothFormats {
        Outcome run41;
        std::string text;
        bool same = false;
    };
    // gmsh runs once per format, so equal output also depends on gmsh meshing the same geometry
    // identically both times. Stem "plate" gives platemsh22.msh and platemsh41.msh, each with a
    // .prbmsh beside it.
    BothFormats convertBoth(const std::string& stem, const char* geo, int dimension)
    {
        write(stem + ".geo", geo);
        BothFormats out;
        // msh41 must stay last: run41 is overwritten in each pass and keeps the outcome of the
        // final one.
        for (const char* format : {"msh22", "msh41"}) {
            const std::string name = stem + format;
            mesh(stem + ".geo", dimension, format, name + ".msh");
            const Outcome r = convert(name + ".msh", name + ".prbmsh");
            // ASSERT_EQ needs a function returning void, so the failure is only recorded here and
            // the callers assert run41.exitCode again.
            EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
            out.run41 = r;
        }
        out.text = read(dir / (stem + "msh41.prbmsh"));
        out.same = read(dir / (stem + "msh22.prbmsh")) == out.text;
        return out;
    }
};

double distance(const node& a, const node& b)
{
    return std::hypot(a.X - b.X, a.Y - b.Y, a.Z - b.Z);
}

} // namespace

TEST_F(ProgramRuns, PlaneMeshOfBothFormatsIsTheGeometry)
{
    const BothFormats both = convertBoth("plate", kPlateGeo, 2);
    ASSERT_EQ(both.run41.exitCode, 0);
    EXPECT_TRUE(both.same);
    const Outcome& r41 = both.run41;
    const std::string& text = both.text;
    // Domains are numbered by their physical tags' order: air (3) is 0.
    EXPECT_NE(r41.out.find("  domain 0: physical surface 3\n  domain 1: physical surface 7\n"),
              std::string::npos)
        << r41.out;
    // Curve 7, between the two regions, is in no physical group, so only the four outer references
    // are listed, in ascending order.
    EXPECT_NE(r41.out.find("  boundary references (physical curves): 1 2 4 5\n"), std::string::npos)
        << r41.out;

    const auto m = parsePrbmsh2D(text);
    ASSERT_FALSE(m.err) << m.err.text();
    std::map<std::int64_t, double> area, length;      // by domain, by side reference
    // Row k holds the two corners of the side that EdgeRefs[k] refers to; another order would add
    // lengths to the wrong reference.
    const int sides[3][2] = {{0, 1}, {0, 2}, {1, 2}}; // reference slots: sides 12, 13, 23
    for (const triElem& t : m.value.Cells) {
        const node& a = m.value.Nodes[t.Nodes[0]];
        const node& b = m.value.Nodes[t.Nodes[1]];
        const node& c = m.value.Nodes[t.Nodes[2]];
        // The cross product is twice the signed area: corners (0,0), (2,0), (0,2) give 4, hence
        // area 2. The absolute value below accepts either orientation.
        const double doubled = (b.X - a.X) * (c.Y - a.Y) - (c.X - a.X) * (b.Y - a.Y);
        area[t.Domain] += 0.5 * std::abs(doubled);
        for (int k = 0; k < 3; ++k)
            if (t.EdgeRefs[k] > 0)
                length[t.EdgeRefs[k]] += distance(m.value.Nodes[t.Nodes[sides[k][0]]],
                                                  m.value.Nodes[t.Nodes[sides[k][1]]]);
    }
    // Straight sides: the sums are exact to rounding.
    EXPECT_NEAR(area[0], 200.0, 1e-9);
    // Each region measures 20 x 10 = 200; domain 1 is physical surface 7, the higher of the two
    // tags.
    EXPECT_NEAR(area[1], 200.0, 1e-9);
    // Reference 1 covers curves 1 and 2, 20 + 20 = 40. An outer side belongs to one triangle, so a
    // missing or repeated reference would change the sum.
    EXPECT_NEAR(length[1], 40.0, 1e-9); // bottom
    EXPECT_NEAR(length[2], 10.0, 1e-9); // right
    EXPECT_NEAR(length[5], 40.0, 1e-9); // top
    EXPECT_NEAR(length[4], 10.0, 1e-9); // left
}

TEST_F(ProgramRuns, SolidMeshOfBothFormatsIsTheGeometry)
{
    const BothFormats both = convertBoth("box", kBoxGeo, 3);
    ASSERT_EQ(both.run41.exitCode, 0);
    EXPECT_TRUE(both.same);
    const Outcome& r41 = both.run41;
    const std::string& text = both.text;
    // Unlike the plane mesh, whose domains are renumbered from 0, the solid mesh keeps the
    // physical tag as its domain number.
    EXPECT_NE(r41.out.find("  domain 5: physical volume 5\n"), std::string::npos) << r41.out;
    EXPECT_NE(r41.out.find("  boundary references (physical surfaces): 8 9\n"), std::string::npos)
        << r41.out;

    const auto m = parsePrbmsh(text);
    ASSERT_FALSE(m.err) << m.err.text();
    double volume = 0, x0Area = 0;
    // Row k holds the corners of the face that FacetRefs[k] refers to.
    const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}; // reference slots
    for (const tetElem& t : m.value.Cells) {
        const node* v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = &m.value.Nodes[t.Nodes[k]];
        // The rows are the edge vectors from corner 0 to corners 1, 2 and 3.
        const double e[3][3] = {{v[1]->X - v[0]->X, v[1]->Y - v[0]->Y, v[1]->Z - v[0]->Z},
                                {v[2]->X - v[0]->X, v[2]->Y - v[0]->Y, v[2]->Z - v[0]->Z},
                                {v[3]->X - v[0]->X, v[3]->Y - v[0]->Y, v[3]->Z - v[0]->Z}};
        // This triple product is six times the signed volume: a corner tetrahedron with three unit
        // edges gives 1, hence 1/6. Its sign depends on the order of the corners.
        const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                           e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
        EXPECT_GT(det, 0.0); // the converter refuses inverted cells
        volume += det / 6.0;
        for (int k = 0; k < 4; ++k)
            if (t.FacetRefs[k] == 9) {
                const node& a = *v[faces[k][0]];
                const node& b = *v[faces[k][1]];
                const node& c = *v[faces[k][2]];
                // The box spans x from 0 to 10, so no negative coordinate can cancel a positive
                // one, and a sum of zero puts all three corners on the plane.
                EXPECT_NEAR(a.X + b.X + c.X, 0.0, 1e-12); // the face lies on x = 0
                // In a plane of constant x only the x component of the cross product remains, so y
                // and z suffice for the area.
                x0Area += 0.5 * std::abs((b.Y - a.Y) * (c.Z - a.Z) - (c.Y - a.Y) * (b.Z - a.Z));
            }
    }
    // The box holds 10 x 20 x 30 = 6000, and its x = 0 face 20 x 30 = 600. A lost cell or an
    // unreferenced face triangle would lower the sums.
    EXPECT_NEAR(volume, 6000.0, 1e-8);
    EXPECT_NEAR(x0Area, 600.0, 1e-9);
}

TEST_F(ProgramRuns, RefusalsExitWithTheirReason)
{
    write("plate.geo", kPlateGeo);
    // This triangle has no physical groups at all, which leads to the refusal about physical tag 0
    // in the last case.
    write("bare.geo", "Point(1) = {0, 0, 0, 1}; Point(2) = {1, 0, 0, 1}; Point(3) = {0, 1, 0, 1};\n"
                      "Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 1};\n"
                      "Curve Loop(1) = {1, 2, 3}; Plane Surface(1) = {1};\n");
    mesh("plate.geo", 2, "msh41", "binary.msh", " -bin");
    mesh("plate.geo", 2, "msh40", "plate40.msh");
    mesh("bare.geo", 2, "msh41", "bare.msh");
    struct Case {
        const char* name;
        std::string args;
        int exitCode;
        const char* message;
    };
    // Wrong usage exits with 1, a refused input with 2. Each message is a part of the expected
    // error stream, not the whole of it.
    const Case cases[] = {
        {"no arguments", "", 1, "usage: ombrelix-msh2prbmsh IN.msh OUT.prbmsh"},
        {"a missing input",
         "'" + (dir / "none.msh").string() + "' '" + (dir / "x.prbmsh").string() + "'", 2,
         "cannot be opened"},
        {"a binary file",
         "'" + (dir / "binary.msh").string() + "' '" + (dir / "x.prbmsh").string() + "'", 2,
         "binary MSH files are not read"},
        {"format 4.0",
         "'" + (dir / "plate40.msh").string() + "' '" + (dir / "x.prbmsh").string() + "'", 2,
         "MSH format version 4 is not read (2.2 and 4.1 are)"},
        {"no physical groups",
         "'" + (dir / "bare.msh").string() + "' '" + (dir / "x.prbmsh").string() + "'", 2,
         "has physical tag 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(OMBRELIX_MSH2PRBMSH_PROGRAM, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal must leave no output file behind. The cases share this name and nothing
        // deletes it between them, so a file written by one case would fail the later ones too.
        EXPECT_FALSE(fs::exists(dir / "x.prbmsh"));
    }
}

#endif
