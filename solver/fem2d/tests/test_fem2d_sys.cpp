// The 2-D problem system: defaults, path handling, look-ups and the
// keyword solution-file reader.
#include "Fem2d_Sys.h"

#include "support/mesh_fixtures.h"

#include "detail/keyword_solution.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem_Param.h"
#include "yException2D.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file with the given text in a fresh temporary folder, opened for reading.
class KeywordFile {
public:
    explicit KeywordFile(const std::string& text)
    {
        // The file lives inside this object's own temporary folder, so tests can reuse the same
        // file name without meeting each other's text.
        const fs::path path = dir_.path() / "case_primal_solution";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it. Holding it in a named variable could leave the text unwritten when fopen below opens
        // the file.
        std::ofstream(path) << text;
        file_ = std::fopen(path.c_str(), "r");
    }
    // The body runs before the members are destroyed, so the file is closed before dir_ goes away.
    ~KeywordFile()
    {
        if (file_)
            std::fclose(file_);
    }
    // The handle is borrowed: the caller must not close it and must not use it after this object
    // is gone.
    FILE* get() const { return file_; }

private:
    ombrelix_test::TempFolder dir_;
    FILE* file_ = nullptr;
};

// Ids equal their index, so a test can look up the value for id k at position k. Values start at
// zero, which lets an untouched entry be told from a written one.
struct Arrays {
    int ids[4] = {0, 1, 2, 3};
    double point[4] = {};
    double edge[4] = {};
    double point_im[4] = {};
    double source[4] = {};
};

void read_nodal(FILE* file, Arrays& a, bool complex)
{
    using planix::detail::KeywordBlock;
    // Each entry gives a keyword, how many of its characters are compared, and the target: ids,
    // their count, values and the imaginary twin, null where there is none. 14 and 10 are the full
    // keyword lengths, so a longer word with the same start also matches.
    const KeywordBlock blocks[] = {
        {"NodalSolution1", 14, {a.ids, 4, a.point, a.point_im}},
        {"NodalSolution2", 14, {a.ids, 4, a.edge, nullptr}},
        {"EdgeSource", 10, {a.ids, 4, a.source, nullptr}},
    };
    // The name given here must open each error message, which the malformed-file test checks. The
    // 3 is the number of entries in blocks and has to change with them.
    planix::detail::read_keyword_solution(file, "test file", blocks, 3, complex);
}

} // namespace

TEST(Fem2dSys, ConstructorSetsTheDefaults)
{
    Fem2d_Sys sys(2, "/work/case/motor");
    EXPECT_EQ(sys.formulation, 2);
    EXPECT_STREQ(sys.case_name(), "/work/case/motor");
    EXPECT_FALSE(sys.use_direct_solver);
    EXPECT_EQ(sys.current_time, -1.0);
    EXPECT_EQ(sys.rotor_angle, -90.0);
    EXPECT_EQ(sys.target_speed, 1000.0);
    EXPECT_EQ(sys.pole_pairs, 8);
    EXPECT_EQ(sys.sector_number, 1);
    EXPECT_EQ(sys.thickness, 1.0);
    EXPECT_EQ(sys.input_version, 1.03);
    EXPECT_EQ(sys.i_up, 420.0);
    EXPECT_EQ(sys.symmetry_axis[3], 1.0);
    EXPECT_TRUE(sys.inplane_e);
    EXPECT_TRUE(sys.scale_mesh);
    EXPECT_TRUE(sys.write_solution);
    EXPECT_TRUE(sys.verbose);
    EXPECT_FALSE(sys.shares_model);
    EXPECT_EQ(sys.postprocessing, nullptr);
    EXPECT_TRUE(sys.parameters.empty());
    EXPECT_EQ(sys.solver_settings.formula, 0);
    EXPECT_EQ(sys.solver_settings.iterlimit, 1000);
    EXPECT_EQ(sys.solver_settings.tol, 1e-6);
    EXPECT_EQ(sys.bndcd_list, nullptr);
    EXPECT_EQ(sys.motion_list, nullptr);
}

TEST(Fem2dSys, InitiationTakesTheFolderOfThePath)
{
    struct Case {
        const char* path;
        const char* folder;
    };
    // The folder is cut just after the last separator of either kind, so "case" gives an empty
    // folder and "/c" gives "/". A doubled slash collapses in the folder ("a//b/c" gives "a/b/"),
    // while input_path keeps the text as given.
    const Case cases[] = {
        {"a/b/c", "a/b/"},   {"a\\b\\c", "a\\b\\"}, {"case", ""},
        {"/a/b/c", "/a/b/"}, // an absolute path stays absolute
        {"/c", "/"},         {"a//b/c", "a/b/"},    {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fem2d_Sys sys(0, c.path);
        sys.initiation_sys(c.path, false);
        EXPECT_STREQ(sys.project_folder, c.folder);
        EXPECT_STREQ(sys.input_path, c.path);
        // The constructor leaves verbose true, so false here shows that the call changed it.
        EXPECT_FALSE(sys.verbose);
        // The solution files stand beside the problem's results, never in
        // the working directory of a run given a folder.
        EXPECT_EQ(std::string(sys.primal_solution_name), std::string(c.path) + "_primal_solution");
        EXPECT_EQ(std::string(sys.dual_solution_name), std::string(c.path) + "_dual_solution");
    }
}

// A path that fits but whose solution names would not is refused before
// anything changes, rather than cut into another file's name.
TEST(Fem2dSys, PathTooLongForItsSolutionNamesIsRefused)
{
    // "_primal_solution" has 16 characters, so 239 + 16 = 255 just fits and 240 + 16 = 256 does
    // not. At 255 the path alone would fit, but its solution name would not. The dual suffix is
    // shorter and sets no tighter limit.
    for (const std::size_t length : {239u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path(length, 'x');
        // A short name is used here so that only initiation_sys meets the long path.
        Fem2d_Sys sys(0, "case");
        if (length == 239u) {
            sys.initiation_sys(path.c_str(), false);
            EXPECT_EQ(std::string(sys.primal_solution_name).size(), 255u);
            continue;
        }
        try {
            sys.initiation_sys(path.c_str(), false);
            FAIL() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 1);
            EXPECT_NE(
                e.message.find("too long for its solution file names (239 characters at most)"),
                std::string::npos)
                << e.message;
        }
        EXPECT_STREQ(sys.primal_solution_name, "");
        EXPECT_STREQ(sys.input_path, "");
    }
}

TEST(Fem2dSys, OverlongPathsAreCutOrRefused)
{
    const std::string longpath(300, 'x');
    Fem2d_Sys sys(0, longpath.c_str());
    // The constructor cuts the 300 characters to 255 without an exception; initiation_sys below is
    // given the full path again and must throw.
    EXPECT_EQ(std::string(sys.case_name()).size(), 255u);
    try {
        sys.initiation_sys(longpath.c_str(), true);
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 1);
        // At 300 characters the path breaks both limits, and the message must name the 255 limit
        // of the path itself, not the 239 limit for solution names.
        EXPECT_NE(e.message.find("problem path longer than 255"), std::string::npos);
    }
}

TEST(Fem2dSys, FindsParametersAndTheEnergyFlag)
{
    Fem2d_Sys sys(2, "case");
    // The repeated "angle" gets ids 10 and 12, so the look-up must return the first match, 10.
    // "tim" below checks that a mere prefix of "time" is not accepted.
    const char* names[] = {"angle", "time", "angle"};
    for (int i = 0; i < 3; ++i) {
        auto* p = new fem_Param();
        p->id = 10 + i;
        p->set_name(names[i]);
        // The system takes ownership of the raw pointer; delete_sys at the end of the test frees
        // it.
        sys.parameters.push_back(p);
    }
    EXPECT_EQ(sys.find_parameter_by_name("angle"), 10);
    EXPECT_EQ(sys.find_parameter_by_name("time"), 11);
    EXPECT_EQ(sys.find_parameter_by_name("tim"), -1);
    EXPECT_EQ(sys.find_parameter_by_name(nullptr), -1);
    // The range runs past both ends of the flagged types: 2, 3 and 4 give 1, and the other values
    // from -1 to 17 give 0.
    for (int type = -1; type <= 17; ++type) {
        sys.problem_type = type;
        EXPECT_EQ(sys.identify_energy_flag(), type >= 2 && type <= 4 ? 1 : 0) << type;
    }
    sys.delete_sys(); // frees the parameters; the destructor then finds nothing left
    EXPECT_TRUE(sys.parameters.empty());
}

TEST(KeywordSolutionFile, BlocksContinueWhileLinesCarryABackslash)
{
    const KeywordFile file("header line\n"
                           "NodalSolution1 of the case\n"
                           "0 1.5 1 2.5 \\\n"
                           "2 3.5\n"
                           "3 99.0\n" // after the block: no keyword, skipped
                           "NodalSolution2\n"
                           "1 -4e-3 3 7\n"
                           "EdgeSourceX\n" // first 10 characters match
                           "2 abc\n");     // no number reads as 0
    Arrays a;
    // A nonzero preset proves that "abc" is really stored as 0; with the default 0.0 a skipped
    // pair would look the same.
    a.source[2] = 5.0;
    read_nodal(file.get(), a, false);
    EXPECT_EQ(a.point[0], 1.5);
    EXPECT_EQ(a.point[1], 2.5);
    EXPECT_EQ(a.point[2], 3.5);
    EXPECT_EQ(a.point[3], 0.0);
    EXPECT_EQ(a.edge[1], -4e-3);
    EXPECT_EQ(a.edge[3], 7.0);
    EXPECT_EQ(a.source[2], 0.0);
}

TEST(KeywordSolutionFile, ComplexTriplesFillTheImaginaryTwin)
{
    // In complex form each entry takes three tokens, id, real part and imaginary part, so this
    // line holds (1, 2.0, -3.0) and (3, 4.0, 5.0).
    const KeywordFile file("NodalSolution1\n1 2.0 -3.0 3 4.0 5.0\n");
    Arrays a;
    read_nodal(file.get(), a, true);
    EXPECT_EQ(a.point[1], 2.0);
    EXPECT_EQ(a.point_im[1], -3.0);
    EXPECT_EQ(a.point_im[3], 5.0);
}

TEST(KeywordSolutionFile, IdsOutOfListOrderAreSkippedNotOverrun)
{
    // Id 1 after id 3 lies behind the cursor, id 9 is in no list: both
    // are dropped without reading past the arrays.
    const KeywordFile file("NodalSolution1\n3 1.0 1 2.0 9 3.0\n");
    Arrays a;
    read_nodal(file.get(), a, false);
    EXPECT_EQ(a.point[3], 1.0);
    EXPECT_EQ(a.point[1], 0.0);
}

TEST(KeywordSolutionFile, MalformedFilesThrowAParseError)
{
    struct Case {
        const char* name;
        // Two of the texts are built at run time, so the case must own its string instead of
        // pointing to a literal.
        std::string text;
        bool complex;
        const char* reason;
    };
    // Three tokens cannot form pairs, and five cannot form triples. The overlong line carries no
    // keyword, so the length limit must hold outside blocks too.
    const Case cases[] = {
        {"odd pair", "NodalSolution1\n0 1.0 1\n", false,
         "line 2: values do not form id-value pairs"},
        {"short triple", "NodalSolution1\n0 1.0 2.0 1 3.0\n", true, "triples"},
        {"long token", "NodalSolution1\n0 " + std::string(80, '1') + "\n", false, "token too long"},
        {"long line", "x" + std::string(2000, ' ') + "y\n", false, "line 1: line too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeywordFile file(c.text);
        Arrays a;
        try {
            read_nodal(file.get(), a, c.complex);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test at once.
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 2);
            EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test.
            EXPECT_EQ(e.message.rfind("test file", 0), 0u) << e.message;
        }
    }
    Arrays a;
    EXPECT_THROW(read_nodal(nullptr, a, false), yException2D);
}

namespace {

// The value arrays of a one-cell rectangle (4 points, 5 edges) attached to
// its lists (which do not own them), every value preset to 9 so that the
// readers' writes and clears show.
struct MeshArrays {
    std::unique_ptr<Fem2d_Mesh> mesh = mesh_fixtures::make_rectangle(1, 1);
    // Members are initialised in declaration order, so nodal must come before nodal_im, which
    // copies it. The edge arrays below depend on edge in the same way.
    std::vector<double> nodal = std::vector<double>(4, 9.0), nodal_im = nodal;
    std::vector<double> edge = std::vector<double>(5, 9.0), edge_im = edge, source = edge,
                        source_im = edge, link = edge, link_im = edge;

    // The lists keep raw pointers into these vectors, so the vectors must not be resized
    // afterwards.
    MeshArrays()
    {
        fem2d_PointList& p = *mesh->points;
        p.solution = nodal.data();
        p.solution_imag = nodal_im.data();
        fem2d_EdgeList& e = *mesh->edges;
        e.solution = edge.data();
        e.solution_imag = edge_im.data();
        e.source = source.data();
        e.source_imag = source_im.data();
        e.link_values = link.data();
        e.link_values_imag = link_im.data();
    }
};

using Values = std::vector<double>;

} // namespace

TEST(Fem2dSysSolutionFiles, NodalFileFillsItsThreeSectionsAndClearsTheNodalValues)
{
    const KeywordFile file("NodalSolution1\n0 1.5 2 -3.0\n"
                           "EdgeSolution1\n1 8.0\n" // an edge-file section: skipped
                           "NodalSolution2 (edges)\n1 4.0\n"
                           "EdgeSource\n4 2.5\n");
    MeshArrays a;
    Fem2d_Sys sys(2, "case");
    sys.read_nodal_solution(file.get(), a.mesh.get());
    // Points 0 and 2 are in the file; 1 and 3 fall from the preset 9 to 0 because the reader
    // clears the nodal values first.
    EXPECT_EQ(a.nodal, (Values{1.5, 0.0, -3.0, 0.0}));
    EXPECT_EQ(a.edge, (Values{9.0, 4.0, 9.0, 9.0, 9.0})); // edge values are not cleared
    EXPECT_EQ(a.source, (Values{9.0, 9.0, 9.0, 9.0, 2.5}));
    EXPECT_EQ(a.nodal_im, Values(4, 9.0)); // the real form leaves imaginary parts alone
    EXPECT_EQ(a.link, Values(5, 9.0));
}

TEST(Fem2dSysSolutionFiles, EdgeFileFillsItsFourSections)
{
    const KeywordFile file("EdgeSolution1 (nodal dof)\n3 0.5\n"
                           "NodalSolution1\n0 7.0\n" // a nodal-file section: skipped
                           "EdgeSolution2\n0 1.0 \\\n2 2.0\n"
                           "LinkEdgeSolution\n3 -1.0\n"
                           "LinkEdgeSolutionX\n4 -9.0\n" // the link keyword is matched whole
                           "EdgeSource\n1 6.0\n");
    MeshArrays a;
    Fem2d_Sys sys(2, "case");
    sys.read_edge_solution(file.get(), a.mesh.get());
    // Here "EdgeSolution1" carries the nodal values. Point 0 is 0.0 and not 7.0, which shows that
    // the "NodalSolution1" section was passed over.
    EXPECT_EQ(a.nodal, (Values{0.0, 0.0, 0.0, 0.5}));
    EXPECT_EQ(a.edge, (Values{1.0, 9.0, 2.0, 9.0, 9.0}));
    EXPECT_EQ(a.link, (Values{9.0, 9.0, 9.0, -1.0, 9.0}));
    EXPECT_EQ(a.source, (Values{9.0, 6.0, 9.0, 9.0, 9.0}));
}

TEST(Fem2dSysSolutionFiles, ComplexFormsFillTheImaginaryTwins)
{
    // Both reads below share these arrays, so the second one also shows what it clears of the
    // first one's results.
    MeshArrays a;
    Fem2d_Sys sys(2, "case");
    {
        const KeywordFile nodal_file("NodalSolution1\n1 2.0 -2.0\nEdgeSource\n0 1.0 0.25\n");
        // The extra double argument selects the overload that reads complex triples.
        sys.read_nodal_solution(nodal_file.get(), 0.0, a.mesh.get());
    }
    EXPECT_EQ(a.nodal, (Values{0.0, 2.0, 0.0, 0.0}));
    EXPECT_EQ(a.nodal_im, (Values{0.0, -2.0, 0.0, 0.0}));
    EXPECT_EQ(a.source_im, (Values{0.25, 9.0, 9.0, 9.0, 9.0}));
    {
        const KeywordFile edge_file("LinkEdgeSolution\n2 3.0 -0.5\n");
        sys.read_edge_solution(edge_file.get(), 0.0, a.mesh.get());
    }
    EXPECT_EQ(a.link, (Values{9.0, 9.0, 3.0, 9.0, 9.0}));
    EXPECT_EQ(a.link_im, (Values{9.0, 9.0, -0.5, 9.0, 9.0}));
    // The edge file has no nodal section, yet point 1 drops from -2.0 to 0.0: the complex edge
    // reader clears the imaginary nodal values as well.
    EXPECT_EQ(a.nodal_im, Values(4, 0.0));
}

TEST(Fem2dSysSolutionFiles, BadFilesAndMissingMeshesThrowTheReadError)
{
    MeshArrays a;
    Fem2d_Sys sys(2, "case");
    {
        const KeywordFile odd("EdgeSolution1\n0 1.0 2\n");
        try {
            sys.read_edge_solution(odd.get(), a.mesh.get());
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 2);
            EXPECT_EQ(e.message, "edge solution file, line 2: values do not form id-value pairs");
        }
    }
    EXPECT_THROW(sys.read_nodal_solution(nullptr, a.mesh.get()), yException2D);
    // This text is well formed, so the exceptions below can be put down to the mesh argument.
    const KeywordFile good("NodalSolution1\n0 1.0\n");
    EXPECT_THROW(sys.read_nodal_solution(good.get(), nullptr), yException2D);
    // A default-constructed mesh must be refused in the same way as a null pointer.
    Fem2d_Mesh empty;
    EXPECT_THROW(sys.read_edge_solution(good.get(), 0.0, &empty), yException2D);
}
