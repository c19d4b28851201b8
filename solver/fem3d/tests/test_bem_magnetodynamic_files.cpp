// The solution files the boundary-element magnetodynamic solver reads back,
// on the edges and points of a box mesh: written arrays read back equal
// (an edge given in its reverse order negated, comments inside a block
// skipped, "NodalSolution1" taken as a nodal header and "EdgeSolution1" not
// an edge header), the boundary-element table and the unknown vector; the
// refusals of wrong line counts, unknown edges, surplus table rows, long
// paths and missing files, each naming the file; and the solve's entry,
// which refuses bad problems.
#include "assembly_fixture.h"
#include "temp_folder.h"

#include "fem3d_BEM_Magnetodynamic.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Wires a solver to the box mesh, a temporary folder and result arrays, so that a test writes a
// file, calls a reader and compares the arrays. The vectors own the storage and the solution
// record only borrows it through raw pointers.
struct Readback {
    voluna_test::BoxProblem p{1, 1.0, 1.0, 13};
    ombrelix_test::TempFolder folder;
    fem3d_Solution solution;
    // Must not grow or be reassigned once the constructor has run, because the solution record
    // keeps their data() pointers. Refilling in place, as std::fill does, is fine.
    std::vector<double> nodal, nodal_imag, edge, edge_imag;
    fem3d_BEM_Magnetodynamic solver;
    // Borrowed from the mesh, in list order. A point's place here is its row in the nodal block,
    // while edge results are looked up by the edge's id.
    std::vector<fem3d_Point*> points;
    std::vector<fem3d_Edge*> edges;

    Readback()
    {
        for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            points.push_back(pt);
        for (fem3d_Edge* e = p.mesh->edges->head; e; e = e->next)
            edges.push_back(e);
        nodal.assign(points.size(), 0.0);
        nodal_imag = nodal;
        edge.assign(edges.size(), 0.0);
        edge_imag = edge;
        solution.nodal = nodal.data();
        solution.nodal_imag = nodal_imag.data();
        solution.edge = edge.data();
        solution.edge_imag = edge_imag.data();
        // Nothing is written to case.json. Its path only tells the solver which folder to look in
        // for the solution files.
        const std::string input = (folder.path() / "case.json").string();
        std::snprintf(p.sys.input_path, sizeof p.sys.input_path, "%s", input.c_str());
        solver.sys = &p.sys;
        solver.mesh = p.mesh.get();
        solver.solution = &solution;
    }
    ~Readback()
    {
        // Members are destroyed in reverse order, so the vectors go before the solution record.
        // Clearing the borrowed pointers first leaves that record's destructor with nulls, not
        // with freed storage it never owned.
        solution.nodal = solution.nodal_imag = solution.edge = solution.edge_imag = nullptr;
    }
    void write(const char* name, const std::string& text) const
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a reader opens it.
        std::ofstream(folder.path() / name) << text;
    }
    // A nodal block of the given header word and count: point i gets (i, -2 i).
    std::string nodal_block(const char* header, int count) const
    {
        std::ostringstream s;
        s << header << ' ' << count << "\n";
        for (int i = 0; i < count; ++i) {
            // The comment follows the first row and is not included in the header's count, so a
            // reader that counted it would come out one row short.
            if (i == 1)
                s << "; a comment inside the block\n";
            // Point 3 gives "3 -6". The stream prints six significant digits, enough for these
            // small values to read back exactly, which the EXPECT_EQ checks rely on.
            s << 1.0 * i << ' ' << -2.0 * i << "\n";
        }
        return s.str();
    }
    // An edge block: edge k gets (k + 0.5, 3 k), odd edges written reversed
    // with their values negated.
    std::string edge_block(const char* header, int count) const
    {
        std::ostringstream s;
        s << header << ' ' << count << "\n";
        for (int k = 0; k < count; ++k) {
            // The count may not exceed the number of edges, since each row takes its end points
            // from a real edge. The nodal block has no such limit.
            const fem3d_Edge* e = edges[static_cast<std::size_t>(k)];
            const bool reversed = k % 2 == 1;
            // Edge 3 is written as p[1], p[0], -3.5, -9. A reader that honours the direction must
            // store 3.5 and 9.
            const int a = e->p[reversed ? 1 : 0]->id, b = e->p[reversed ? 0 : 1]->id;
            const double f = reversed ? -1.0 : 1.0;
            s << a << ' ' << b << ' ' << f * (k + 0.5) << ' ' << f * 3.0 * k << "\n";
        }
        return s.str();
    }
};

// Returns the refusal's text, or a marker that contains none of the expected texts, so a call that
// wrongly succeeds fails its case.
std::string message_of(const std::function<void()>& call)
{
    testing::internal::CaptureStdout();
    try {
        call();
    } catch (const yException3D& e) {
        // The capture has to end on this path as well as on the normal one, because GoogleTest
        // allows only one stdout capture at a time.
        testing::internal::GetCapturedStdout();
        return e.message;
    }
    testing::internal::GetCapturedStdout();
    return "(no exception)";
}

} // namespace

TEST(BemMagnetodynamicFiles, WrittenArraysReadBackEqual)
{
    Readback r;
    const int n_points = static_cast<int>(r.points.size()),
              n_edges = static_cast<int>(r.edges.size());
    r.write("nodal_sol_full.txt", "; a-v solution\n" + r.nodal_block("NodalSolution1", n_points));
    // The "EdgeSolution1" block is not an edge block: its lines are skipped.
    r.write("edge_sol_full.txt",
            "EdgeSolution1 1\n0 1 9 9\n" + r.edge_block("EdgeSolution", n_edges));
    // One call reads both files written above, the nodal and the edge one, so both must exist by
    // now.
    r.solver.load_primal_solution(0.0);
    for (int i = 0; i < n_points; ++i) {
        EXPECT_EQ(r.nodal[static_cast<std::size_t>(i)], 1.0 * i);
        EXPECT_EQ(r.nodal_imag[static_cast<std::size_t>(i)], -2.0 * i);
    }
    for (int k = 0; k < n_edges; ++k) {
        const fem3d_Edge* e = r.edges[static_cast<std::size_t>(k)];
        EXPECT_EQ(r.edge[static_cast<std::size_t>(e->id)], k + 0.5) << k;
        EXPECT_EQ(r.edge_imag[static_cast<std::size_t>(e->id)], 3.0 * k) << k;
        // The mark follows the place in the edge list with a fixed offset: -628 on the first edge,
        // -623 on the sixth.
        EXPECT_EQ(e->scratch_mark, k - 628);
    }
    r.write("nodal_sol_phi.txt", r.nodal_block("NodalSolution", n_points));
    r.write("edge_sol_t.txt", r.edge_block("EdgeSolution", n_edges));
    // Cleared so that the values of the first load cannot pass for those of the second. The point
    // checked below is the last one, whose expected value is not zero.
    std::fill(r.nodal.begin(), r.nodal.end(), 0.0);
    r.solver.load_dual_solution(0.0);
    EXPECT_EQ(r.nodal[static_cast<std::size_t>(n_points - 1)], n_points - 1.0);

    r.write("belements.txt", "1 2 3\n4 5 6\n7 8 9\n");
    // The table is stored by column: the file row "4 5 6" lands in table[0][1], table[1][1] and
    // table[2][1]. Four rows are asked for and three given, so the fourth stays 0. The caller
    // frees the three columns and then the outer array.
    int** table = r.solver.read_bele(4);
    const int expected[3][4] = {{1, 4, 7, 0}, {2, 5, 8, 0}, {3, 6, 9, 0}};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table[c][i], expected[c][i]) << c << ", " << i;
        delete[] table[c];
    }
    delete[] table;

    r.write("x_matlab.txt", "1.5 -1\n; skipped\n2 0.25\n-3 4\nnot read\n");
    // Sets how many values are read, so it comes before the call. The comment line does not count,
    // and the text after the third pair is never parsed as a number.
    r.solver.num_unknowns = 3;
    r.solver.read_sol_from_folder();
    ASSERT_NE(r.solver.solution_vector, nullptr);
    EXPECT_EQ(r.solver.solution_vector[0], std::complex<double>(1.5, -1.0));
    EXPECT_EQ(r.solver.solution_vector[1], std::complex<double>(2.0, 0.25));
    EXPECT_EQ(r.solver.solution_vector[2], std::complex<double>(-3.0, 4.0));
    delete[] r.solver.solution_vector;
    r.solver.solution_vector = nullptr;
}

// Each bad file is refused with a message naming it (and its line), where
// the readers went on with wrong or partial data.
TEST(BemMagnetodynamicFiles, BadFilesAreRefusedNamingTheFile)
{
    struct Case {
        const char* name;
        const char* file;
        // Builds the text from the case's own fixture, since the right counts depend on its mesh.
        // With a null file name it is not called.
        std::function<std::string(const Readback&)> text;
        std::function<void(Readback&)> call;
        const char* expected;
    };
    const auto nodal = [](Readback& r) { r.solver.load_primal_solution(0.0); };
    const auto table = [](Readback& r) {
        // The frees below are reached only if the read returns. In the cases here it should throw,
        // on the third row of a two-row request or on the missing file.
        int** t = r.solver.read_bele(2);
        for (int c = 0; c < 3; ++c)
            delete[] t[c];
        delete[] t;
    };
    const Case cases[] = {
        {"a nodal block of the wrong count", "nodal_sol_full.txt",
         [](const Readback& r) {
             // Header and rows agree with each other, both one short, so only the comparison with
             // the mesh's point count can refuse the block.
             return r.nodal_block("NodalSolution", static_cast<int>(r.points.size()) - 1);
         },
         nodal, "the NodalSolution block has"},
        {"a short nodal block", "nodal_sol_full.txt",
         [](const Readback& r) {
             const std::string b =
                 r.nodal_block("NodalSolution", static_cast<int>(r.points.size()));
             // Searching from size - 2 steps over the final newline and finds the one before the
             // last row. "a\nb\n" becomes "a\n", while the header still promises the full count.
             return b.substr(0, b.rfind('\n', b.size() - 2) + 1);
         },
         nodal, "block ends after"},
        {"an edge block of the wrong count", "edge_sol_full.txt",
         [](const Readback& r) {
             const int n = static_cast<int>(r.edges.size());
             const std::string b = r.edge_block("EdgeSolution", n);
             // Only the header is changed, to n + 1; asking edge_block for n + 1 rows would index
             // past the edge list.
             return "EdgeSolution " + std::to_string(n + 1) + b.substr(b.find('\n'));
         },
         [](Readback& r) {
             r.solver.read_out_edge_solution((r.folder.path() / "edge_sol_full.txt").c_str(), 0);
         },
         "the EdgeSolution block has"},
        {"an edge line naming no edge", "edge_sol_full.txt",
         [](const Readback& r) {
             std::string b = r.edge_block("EdgeSolution", static_cast<int>(r.edges.size()));
             return b.replace(b.find('\n') + 1, 0, "0 0 1 1\n")
                 .substr(0, b.rfind('\n', b.size() - 2) + 1);
         },
         [](Readback& r) {
             r.solver.read_out_edge_solution((r.folder.path() / "edge_sol_full.txt").c_str(), 0);
         },
         "line 2: no edge joins the points 0 and 0"},
        {"more table rows than asked", "belements.txt",
         [](const Readback&) { return std::string("1 2 3\n4 5 6\n7 8 9\n"); }, table,
         "belements.txt, line 3: more than the 2 rows"},
        {"a missing file", nullptr, [](const Readback&) { return std::string(); }, table,
         "cannot open the solution file"},
        {"a path over 255 characters", nullptr, [](const Readback&) { return std::string(); },
         [](Readback& r) {
             // A problem path that fits, whose folder and file name do not.
             const std::string folder = r.folder.path().string() + "/";
             // The folder part comes to 241 characters with its slash, and the whole path to 242.
             // Adding "nodal_sol_full.txt" makes 259, over the limit of 255. The temporary
             // folder's path must not exceed 240 characters, as the subtraction is unsigned.
             const std::string deep = folder + std::string(240 - folder.size(), 'd') + "/c";
             std::snprintf(r.p.sys.input_path, sizeof r.p.sys.input_path, "%s", deep.c_str());
             r.solver.load_primal_solution(0.0);
         },
         "longer than 255 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's files out of the next.
        Readback r;
        if (c.file != nullptr)
            r.write(c.file, c.text(r));
        const std::string message = message_of([&] { c.call(r); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        if (c.file != nullptr) {
            EXPECT_NE(message.find(c.file), std::string::npos) << message;
        }
    }
}

// The entry refuses what no build solves, each with its message (the solve
// ended out of range, went on without an open boundary, returned 0
// without solving, or solved without a field for a driven source).
TEST(BemMagnetodynamicFiles, TheSolveRefusesBadProblems)
{
    struct Case {
        const char* name;
        int problem_type, formulation;
        int source; // its kind, 0 for none
        bool open_boundary;
        const char* expected;
    };
    // The last row has a source, an open boundary and accepted type and formulation values, so it
    // gets past the other refusals to the one about the solution record.
    const Case cases[] = {
        {"another problem type", 2, 0, 7, true, "problem definition incompatible."},
        {"no source", 13, 0, 0, true, "needs a source"},
        {"no open boundary", 13, 1, 7, false, "needs an open boundary"},
        {"formulation 2", 13, 2, 7, true, "not 2"},
        {"a \"Current\" source", 13, 1, 1, true, "no steady-current pre-solve"},
        {"a \"Voltage\" source", 3, 1, 2, true, "no steady-current pre-solve"},
        {"no solution record", 13, 1, 7, true, "has no solution record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Readback r;
        fem3d_SourceList sources;
        if (c.source != 0) {
            auto* s = new fem_Source;
            s->set_type(c.source);
            sources.sources.push_back(s);
        }
        if (c.open_boundary)
            r.p.bc.add_bem(new fem3d_BemBoundary);
        // The system is pointed at this case's own lists for the call only. The source list is a
        // local that dies before the fixture, so both pointers are reset below, which is reached
        // because message_of absorbs the refusal.
        fem3d_BndcdList* const kept = r.p.sys.bndcd_list;
        r.p.sys.bndcd_list = &r.p.bc;
        r.p.sys.source_list = &sources;
        r.p.sys.problem_type = c.problem_type;
        r.p.sys.formulation = c.formulation;
        const std::string message =
            message_of([&] { r.solver.fem3d_bem_magnetodynamic(&r.p.sys, r.p.mesh.get()); });
        r.p.sys.source_list = nullptr;
        r.p.sys.bndcd_list = kept;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}
