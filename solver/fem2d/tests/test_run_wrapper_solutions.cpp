// Saving and restoring the solutions of the run wrapper: a solved problem
// written to Kor0.korres and read back into a freshly loaded one, a
// parameter sweep and its label checks, the missing-file codes, the file-name
// table, the source, material and circuit-current files, and the comparison
// of two solution lists.
#include "support/parser_fixtures.h"
#include "support/wrapper_fixtures.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "fem_Table_Multicol.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using parser_fixtures::data_text;
using wrapper_fixtures::load_problem;
namespace fs = std::filesystem;

namespace {

// "%15.8e" keeps 9 significant digits: a value read back is within half a
// unit of the ninth, 5e-9 relative.
constexpr double kWrittenDigits = 5e-9;

// Binary mode hands back the bytes as they are on disk, so the exact newline patterns searched for
// below hold on any platform. A file that can't be opened gives an empty string and no error; the
// text checks in the callers then fail.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The stream is a temporary that is destroyed, and so flushed and
// closed, at the end of the statement; the wrapper can open the file right after the call.
void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A run folder holding a problem as "<folder>/output/Kor" (.json, .prbmsh).
class RunFolder {
public:
    // The members are initialised before this body runs, so the folder already exists here. The
    // mesh is the same for each run; only the json chosen by the test decides which problem is
    // loaded on it.
    explicit RunFolder(const std::string& json)
    {
        fs::create_directories(folder.path() / "output");
        write_text(folder.path() / "output" / "Kor.prbmsh", data_text("square.prbmsh"));
        write_text(folder.path() / "output" / "Kor.json", data_text(json));
    }
    std::string base() const { return (folder.path() / "output" / "Kor").string(); }
    fs::path file(const std::string& name) const { return folder.path() / "output" / name; }

    // The order of these two members matters: working is built from folder.path(), and it is
    // destroyed first, while the folder is still there.
    ombrelix_test::TempFolder folder;
    ombrelix_test::WorkingFolder working{folder.path()};
};

// Two sampled parameters of 2 and 3 samples: a sweep of six solutions.
void add_sweep(Fem2d_Sys& s)
{
    const double angles[] = {0.0, 15.0};
    const double currents[] = {1.0, 2.0, 4.0};
    // The array names decay to pointers in the tuples, so both have the same type and can share
    // one initialiser list. That loses the array length, which is why the sample count travels as
    // the third element.
    for (const auto& [name, values, n] :
         {std::tuple{"angle", angles, 2}, std::tuple{"current", currents, 3}}) {
        auto* p = new fem_Param();
        p->set_name(name);
        p->is_bound = true;
        p->sampling("table", values, n);
        // Taken before the push_back, so ids count from 1: in a problem loaded without parameters,
        // angle gets 1 and current gets 2. The order also fixes the label order in the file, angle
        // first.
        p->id = static_cast<int>(s.parameters.size()) + 1;
        s.parameters.push_back(p);
    }
    s.num_parameters = static_cast<int>(s.parameters.size());
}

// The problem loaded with the sweep of add_sweep.
void load_sweep_problem(CFem2dRunWrapper& w, const std::string& base)
{
    // The load has to come first, since add_sweep appends to the parameter list of the system that
    // the load creates.
    load_problem(w, base);
    add_sweep(*w.system);
}

// Fills every solution of a sweep list with nodal values 100 * row + id + 1
// after chaining num_solutions records.
void fill_sweep(CFem2dRunWrapper& w)
{
    fem2d_SolutionList& list = *w.system->solution_list;
    // Must precede the loop, which takes its bound from num_solutions; with the parameters of
    // add_sweep that is 2 * 3 = 6. The list must already hold its first record, which the loop
    // fills as row 0.
    list.allocate_labels(w.system->parameters);
    fem2d_Solution* s = list.first;
    for (int r = 0; r < list.num_solutions; ++r) {
        s->solution_vector_allocation(w.mesh, w.system->problem_type, nullptr);
        s->sample = r;
        // Every value tells its row and node apart: row 5, node 4 holds 500 + 4 + 1 = 505. A
        // record restored into the wrong place therefore shows up as a wrong number.
        for (int i = 0; i < s->num_points; ++i)
            s->nodal_values[i] = 100.0 * r + i + 1;
        // No record is added after the final row, so the chain ends with a filled solution and s
        // still points at it when it is stored as the list's last.
        if (r + 1 < list.num_solutions) {
            s->next = new fem2d_Solution();
            s = s->next;
        }
    }
    list.last = s;
}

// Follows the next pointers instead of trusting num_solutions, so the result is the number of
// records that are really linked. An empty list gives 0.
int count_solutions(const fem2d_SolutionList& list)
{
    int n = 0;
    for (const fem2d_Solution* s = list.first; s; s = s->next)
        ++n;
    return n;
}

// The body has to throw a yException2D with exactly this type, code and message. An exception of
// another type is not caught here and fails the test through the test framework.
template <typename Body>
void expect_exception(Body body, int type, int code, const std::string& message)
{
    try {
        body();
        ADD_FAILURE() << "no exception, expected " << type << "/" << code;
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.message, message);
    }
}

} // namespace

TEST(WrapperSolutions, SaveAfterASolveWritesKor0AndARestoreComparesEqual)
{
    RunFolder run("square_es.json");
    CFem2dRunWrapper solved;
    ASSERT_EQ(solved.runFem2d(run.base().c_str(), "es", nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(solved.save_existing_solutions("es"), 0);

    const std::string text = read_text(run.file("Kor0.korres"));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the file begins with this header. The whole text is printed on failure.
    EXPECT_EQ(
        text.rfind(
            "VERSION {V2.0}\n\nVTYPE {NODAL_REAL 1}\nNrDOF {9}\nVAR {Electric_Potential(v)} 1\n"
            "\nPARAMS\nNr_params     0\n",
            0),
        0u)
        << text;
    EXPECT_NE(text.find("Nr_solutions     1\n\nLABEL 0 \nNODAL_REAL\n"), std::string::npos) << text;

    CFem2dRunWrapper restored;
    load_problem(restored, run.base());
    EXPECT_EQ(restored.restore_solution(0), 0);
    const fem2d_Solution& a = *solved.system->solution_list->first;
    const fem2d_Solution& b = *restored.system->solution_list->first;
    ASSERT_EQ(b.num_points, 9);
    // The differences are scaled by 10 V, not by each value, so a node at 0 V causes no division
    // by zero. The bound of 5e-9 then allows 5e-8 V at any node.
    double largest = 0.0;
    for (int i = 0; i < 9; ++i)
        largest =
            std::max(largest, std::abs(b.nodal_values[i] - a.nodal_values[i]) / 10.0); // 10 V scale
    EXPECT_LE(largest, kWrittenDigits);
    EXPECT_EQ(b.nodal_values[0], a.nodal_values[0]); // a Dirichlet value is written exactly
    // The smallest relative difference: the electrode and ground values round-trip exactly.
    EXPECT_EQ(
        restored.CompareSolutions(solved.system->solution_list, restored.system->solution_list),
        0.0);
    // With one solution, the list's last pointer must name the same record as its first.
    EXPECT_EQ(restored.system->solution_list->last, &b);
}

TEST(WrapperSolutions, SweepRoundTripsAndAMismatchedLabelStopsAfterTheFirstSolution)
{
    RunFolder run("square_es.json");
    CFem2dRunWrapper saved;
    load_sweep_problem(saved, run.base());
    fill_sweep(saved);
    ASSERT_EQ(saved.save_solutions(), 0);
    const std::string text = read_text(run.file("Kor0.korres"));
    EXPECT_NE(text.find("Nr_params     2\nangle     2 / current     3\nNr_solutions     6\n"),
              std::string::npos)
        << text;
    // The first parameter turns fastest, so a row is angle index + 2 * current index: 1 + 2 * 2 =
    // 5.
    EXPECT_NE(text.find("\nLABEL 1 2 \n"), std::string::npos); // row 5: angle 1, current 2

    CFem2dRunWrapper restored;
    load_sweep_problem(restored, run.base());
    restored.restore_solution(0);
    const fem2d_SolutionList& list = *restored.system->solution_list;
    // An assertion that stops the test, because the checks after the loop mean little if the chain
    // is short.
    ASSERT_EQ(count_solutions(list), 6);
    int r = 0;
    for (const fem2d_Solution* s = list.first; s; s = s->next, ++r) {
        EXPECT_EQ(s->sample, r);
        EXPECT_EQ(s->nodal_values[4], 100.0 * r + 5); // small integers are written exactly
        // The linked pointer is required on each restored record after the first; nothing is
        // claimed about the first one.
        if (s != list.first) {
            EXPECT_NE(s->linked, nullptr);
        }
    }
    EXPECT_EQ(
        restored.CompareSolutions(saved.system->solution_list, restored.system->solution_list),
        0.0);

    // Row 1 is (1, 0); the file's second label says (0, 1).
    std::string bad = text;
    // The label line ends in a space before its newline, and the pattern has to include it to
    // match. The pattern is 12 characters long, which is the count replaced below, so the rest of
    // the file keeps its place.
    const std::size_t second = bad.find("\nLABEL 1 0 \n");
    ASSERT_NE(second, std::string::npos);
    bad.replace(second, 12, "\nLABEL 0 1 \n");
    write_text(run.file("Kor0.korres"), bad);
    CFem2dRunWrapper mismatched;
    load_sweep_problem(mismatched, run.base());
    // The mismatch is reported twice, as a line on standard output and as the exception, and both
    // are checked. The capture has to start before the restore.
    testing::internal::CaptureStdout();
    expect_exception([&] { mismatched.restore_solution(0); }, 31, 1053006,
                     "The labels in the solution file does not match the defined ones in problem!");
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "The labels in the solution file does not match the defined ones in problem!\n"),
              std::string::npos);
    // The exception leaves a partly filled list behind: row 0 is in place, with 100 * 0 + 4 + 1 =
    // 5 at node 4.
    const fem2d_Solution* first = mismatched.system->solution_list->first;
    EXPECT_EQ(first->nodal_values[4], 5.0); // the first solution was read
}

TEST(WrapperSolutions, RestoresWithAMotionReplayOnlyWhatThisBuildCan)
{
    RunFolder run("square_es.json");
    {
        // This wrapper lives only in the inner block. The cases below work from the six-solution
        // file it leaves in the run folder.
        CFem2dRunWrapper saved;
        load_sweep_problem(saved, run.base());
        fill_sweep(saved);
        ASSERT_EQ(saved.save_solutions(), 0);
    }
    struct Case {
        const char* name;
        bool remesh, rotation, lorentz;
        // Number of linked records after the restore. A negative value selects the branch that
        // expects an exception.
        int solutions; // restored; -1: type 11, not available in this build
    };
    const Case cases[] = {
        {"moving band, replayed step by step", false, true, false, 6},
        {"Lorentz motion, no band", false, true, true, 6},
        {"remeshed rotation: the first solution only", true, true, false, 1},
        {"remeshed translation", true, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFem2dRunWrapper w;
        // A new wrapper for each case, so the motion and the restored solutions of one case can't
        // reach the next. The file on disk is shared and only read.
        load_sweep_problem(w, run.base());
        w.system->lorentz_motion = c.lorentz;
        // The list is assembled by hand: head and tail both name the one motion, and count has to
        // be set to match.
        w.system->motion_list = new fem2d_MotionList();
        auto* motion = new fem2d_Motion();
        motion->set_remesh(c.remesh);
        if (c.rotation)
            motion->set_rotation();
        else
            motion->set_translation();
        w.system->motion_list->head = w.system->motion_list->tail = motion;
        w.system->motion_list->count = 1;
        if (c.solutions < 0) {
            try {
                w.restore_solution(0);
                ADD_FAILURE() << "restored";
            } catch (const yException2D& e) {
                EXPECT_EQ(e.type, 11);
                // Only part of the message is compared; the type is what marks the feature as
                // unavailable.
                EXPECT_NE(e.message.find("not available in this build"), std::string::npos)
                    << e.message;
            }
            continue;
        }
        w.restore_solution(0);
        EXPECT_EQ(count_solutions(*w.system->solution_list), c.solutions);
        // Node 0 of row 0 was saved as 100 * 0 + 0 + 1 = 1. This row is restored in each case that
        // gets here, even when the later ones are not.
        EXPECT_EQ(w.system->solution_list->first->nodal_values[0], 1.0);
    }
}

TEST(WrapperSolutions, ComplexNodalValuesRoundTrip)
{
    RunFolder run("square_es.json");
    // Applied to both wrappers, because the json describes an electrostatic problem. It must run
    // before the saving or restoring call, so that both sides handle the file as complex values.
    const auto as_time_harmonic = [](CFem2dRunWrapper& w) {
        w.system->problem_type = 3; // eddy currents, A out of plane
        w.system->inplane_e = false;
    };
    CFem2dRunWrapper saved;
    load_problem(saved, run.base());
    as_time_harmonic(saved);
    fem2d_Solution& a = *saved.system->solution_list->first;
    // Allocating for type 3 provides the imaginary array next to the real one; the loop below
    // writes to both.
    a.solution_vector_allocation(saved.mesh, 3, nullptr);
    // Node 3, for example, gets 3.5 and -0.75. Such values need few decimal digits, so the text
    // form loses nothing and the checks after the restore can ask for equality.
    for (int i = 0; i < a.num_points; ++i) {
        a.nodal_values[i] = i + 0.5; // short binary fractions: written exactly
        a.nodal_values_imag[i] = -0.25 * i;
    }
    ASSERT_EQ(saved.save_solutions(), 0);
    EXPECT_NE(read_text(run.file("Kor0.korres")).find("VTYPE {NODAL_COMPLEX 1}\n"),
              std::string::npos);

    CFem2dRunWrapper restored;
    load_problem(restored, run.base());
    as_time_harmonic(restored);
    restored.restore_solution(0);
    const fem2d_Solution& b = *restored.system->solution_list->first;
    // Stops the test before the loop would read through a null pointer.
    ASSERT_NE(b.nodal_values_imag, nullptr);
    for (int i = 0; i < b.num_points; ++i) {
        EXPECT_EQ(b.nodal_values[i], i + 0.5);
        EXPECT_EQ(b.nodal_values_imag[i], -0.25 * i);
    }
}

TEST(WrapperSolutions, MissingFilesRaiseTheirCodes)
{
    RunFolder run("square_ms.json");
    CFem2dRunWrapper w;
    load_problem(w, run.base());
    testing::internal::CaptureStdout();
    // Both restores fail with the same type, code and message, so the exception alone does not
    // tell which of the two files was absent.
    expect_exception([&] { w.restore_solution(0); }, 31, 1053004, "No solution file is found!");
    expect_exception([&] { w.restore_mat_info(); }, 31, 1053004, "No solution file is found!");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: Unable to open the solution file *.korres !\n"), std::string::npos);

    // The source file applies to dual magnetic problems with a current source.
    w.restore_source(); // formulation 0: nothing to read
    // From here the same system is turned into the case that needs a source file: formulation 1
    // and a source of type 1. No such file was written to the run folder, so the call that
    // returned quietly before now throws, with a code of its own.
    w.system->formulation = 1;
    w.system->source_list = new fem_SourceList();
    auto* source = new fem_Source();
    source->set_type(1);
    w.system->source_list->sources.push_back(source);
    expect_exception([&] { w.restore_source(); }, 31, 1053007,
                     "Error: Unable to open the solution file *.korsrc!");

    // A wrapper into which no problem was loaded. The saving calls must cope with that without an
    // exception.
    CFem2dRunWrapper empty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(empty.save_solutions(), 1053006);
    EXPECT_EQ(empty.save_nlmat_info(), 1053006);
    EXPECT_EQ(empty.save_solutions_couple("mp-ms-hcs"), 1053006);
    // This call prints the same line as the others but returns 0. The four identical lines
    // expected below are one for each call.
    EXPECT_EQ(empty.save_existing_solutions("es"), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "No solution to save!\nNo solution to save!\nNo solution to save!\nNo solution to save!\n");
    // Restoring differs from saving here: it throws instead of returning a code.
    EXPECT_THROW(empty.restore_solution(0), yException2D);
}

TEST(WrapperSolutions, SolutionFileNames)
{
    constexpr const char* kMessage =
        "Error: the label of Formulation should be set as 0, 1 or 2!\n";
    struct SingleCase {
        int formulation;
        int problem_type;
        bool inplane_e;
        const char* suffix;
        bool message;
    };
    // With type 2, formulations 0 and 2 share the suffix 0 and formulation 1 gets 1. Type 4 with
    // inplane_e gets 1 for all three formulations. A formulation outside 0 to 2 leaves the digit
    // out and prints the message, yet a name is still produced.
    const SingleCase singles[] = {
        {0, 2, false, "0.korres", false}, {1, 2, false, "1.korres", false},
        {2, 2, false, "0.korres", false}, {0, 4, true, "1.korres", false},
        {2, 4, true, "1.korres", false},  {1, 4, true, "1.korres", false},
        {0, 4, false, "0.korres", false}, {3, 2, false, ".korres", true},
        {-1, 0, false, ".korres", true},
    };
    for (const SingleCase& c : singles) {
        SCOPED_TRACE(testing::Message()
                     << "formulation " << c.formulation << ", type " << c.problem_type);
        CFem2dRunWrapper w;
        // The name is built from the base path given here; no file is opened, so the folder need
        // not exist.
        w.system = new Fem2d_Sys(c.formulation, "runs/Kor");
        w.system->problem_type = c.problem_type;
        w.system->inplane_e = c.inplane_e;
        std::string name;
        testing::internal::CaptureStdout();
        w.get_korres_fname(name);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message ? kMessage : "");
        EXPECT_EQ(name, std::string("runs/Kor") + c.suffix);
    }

    struct CoupledCase {
        int kind;
        // Goes to the first part of the coupling, while formulation goes to the wrapper's own
        // system. The two are separate objects in this test.
        int first_type;
        int label;
        int formulation; // of the wrapper's current system
        const char* suffix;
        bool message;
    };
    // For kind 2, label 0 depends on the type of the first part: 3 gives qms and 2 gives ms. For
    // kind 7 the current system's formulation decides instead, 1 giving the digit and 0 the
    // message. A label unknown to its kind also ends in the message and a bare extension.
    const CoupledCase coupled[] = {
        {2, 3, 0, 0, "qms.korres", false}, {2, 2, 0, 0, "ms.korres", false},
        {2, 3, 1, 0, "hcs.korres", false}, {2, 3, 2, 0, ".korres", true},
        {4, 2, 0, 0, "ms.korres", false},  {4, 2, 1, 0, "elst.korres", false},
        {4, 2, 5, 0, ".korres", true},     {7, 2, 0, 1, "1.korres", false},
        {7, 2, 0, 0, ".korres", true},
    };
    for (const CoupledCase& c : coupled) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", label " << c.label);
        CFem2dRunWrapper w;
        w.system = new Fem2d_Sys(c.formulation, "runs/Kor");
        w.system->shares_model = true;
        w.coupling = new fem2d_Coupling();
        w.coupling->kind = c.kind;
        w.coupling->parts.push_back(new Fem2d_Sys(0, "runs/Kor"));
        w.coupling->parts.back()->problem_type = c.first_type;
        std::string name;
        testing::internal::CaptureStdout();
        w.get_korres_fname_couple(name, c.label);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message ? kMessage : "");
        EXPECT_EQ(name, std::string("runs/Kor") + c.suffix);
    }
}

TEST(WrapperSolutions, SourceFileAndCircuitCurrents)
{
    RunFolder run("square_es.json");
    CFem2dRunWrapper w;
    load_problem(w, run.base());
    // The loaded problem must have no circuits of its own, as the list set next would otherwise
    // replace them.
    ASSERT_EQ(w.system->circuit_list, nullptr);
    w.system->circuit_list = new fem2d_CircuitList();
    // Only the count is set, with no circuit records behind it. Two matches the two current
    // columns of the table written below.
    w.system->circuit_list->count = 2;
    // A hand-written file: a comment, no blank line before the second block's
    // label, and one solution only (no sweep).
    write_text(run.file("Kor0.korres"),
               "VERSION {V2.0}\n; written by hand\nPARAMS\nNr_params 0\nNr_solutions 1\n"
               "LABEL 0\nNODAL_REAL\n0 1.5 1 2.5 \\\n8 9.5\n");
    // The second line gives the size, 2 rows by 3 columns. The first column is time and is not a
    // current: row 0 is 0, 1.5, -2.5, of which 1.5 and -2.5 reach the solution.
    write_text(run.file("table_Circuit_Current.txt"), "time I1 I2\n2 3\n0 1.5 -2.5\n1 3.5 4.5\n");
    w.restore_solution(0);
    const fem2d_Solution& s = *w.system->solution_list->first;
    EXPECT_EQ(s.nodal_values[0], 1.5);
    EXPECT_EQ(s.nodal_values[1], 2.5);
    // Node 8 stands on the line after the backslash, so this shows that the index and value pairs
    // go on across the break.
    EXPECT_EQ(s.nodal_values[8], 9.5);
    // Node 2 is not named in the file and stays at zero.
    EXPECT_EQ(s.nodal_values[2], 0.0);
    ASSERT_NE(s.circuit_values, nullptr);
    EXPECT_EQ(s.circuit_values[0], 1.5); // row 0 goes to the one solution
    EXPECT_EQ(s.circuit_values[1], -2.5);

    write_text(run.file("Kor.korsrc"),
               "VERSION {V2.0}\nVTYPE {EDGE_REAL 1}\nLABEL 0\nEDGE_REAL\n3 0.25 15 -1\n"
               "LABEL 0\nNODAL_REAL\n7 42\n\n");
    // The reader works on an open file and the test closes it afterwards. The assertion before the
    // call keeps a null handle from reaching it.
    FILE* f = std::fopen(run.file("Kor.korsrc").c_str(), "r");
    ASSERT_NE(f, nullptr);
    w.read_source_file(f);
    std::fclose(f);
    EXPECT_EQ(s.edge_source[3], 0.25);
    EXPECT_EQ(s.edge_source[15], -1.0);
    // Node 7 was absent from the hand-written solution, so 42 can only come from the second block
    // of the source file.
    EXPECT_EQ(s.nodal_values[7], 42.0); // both blocks go to the first solution

    // Node numbers start at 0, so the nine nodes end at 8 and 9 is the first index out of range.
    write_text(run.file("Kor0.korres"), "LABEL 0\nNODAL_REAL\n9 1.0\n"); // node 9 of 9
    EXPECT_THROW(w.restore_solution(0), yException2D);
}

TEST(WrapperSolutions, MaterialStateRoundTripsThroughMatdata)
{
    RunFolder run("square_ms.json");
    CFem2dRunWrapper w;
    load_sweep_problem(w, run.base());
    fill_sweep(w);
    const int rows = w.system->solution_list->num_solutions;
    // State of the iron triangles: 1000 * id + row in the last of two columns.
    std::vector<fem2d_Triangle*> iron;
    for (fem2d_Triangle* t = w.mesh->triangles->head; t; t = t->next) {
        if (!t->domain->material->is_bhnonlinear())
            continue;
        iron.push_back(t);
        // The old table is freed before the pointer is replaced.
        delete t->loss_table;
        // Only column 1 is filled here. The x values and column 0 are left alone, yet the restore
        // is expected to supply the sweep's samples in them.
        t->loss_table = new fem_Table_Multicol(2);
        t->loss_table->ftable_allocate(rows);
        for (int r = 0; r < rows; ++r)
            t->loss_table->y_set_value(1, r, 1000.0 * t->id + r);
    }
    // Guards the later use of iron[0] and iron[1], and shows that the loops over the iron
    // triangles do run.
    ASSERT_EQ(iron.size(), 4u);
    // These two flags choose what save_existing_solutions writes: the material state without the
    // nodal solution, as the absent Kor0.korres confirms.
    w.system->write_solution = false;
    w.system->write_nlmat = true;
    ASSERT_EQ(w.save_existing_solutions("ms"), 0);
    EXPECT_FALSE(fs::exists(run.file("Kor0.korres")));

    // Dropping the tables makes sure that the values checked later were read from the file. The
    // pointers are cleared so that nobody follows them to freed memory.
    for (fem2d_Triangle* t : iron) {
        delete t->loss_table;
        t->loss_table = nullptr;
    }
    // A nonzero result is what this call gives when it has restored something, unlike the saving
    // calls, where 0 is the good result.
    EXPECT_NE(w.restore_mat_info(), 0);
    const double angles[] = {0.0, 15.0};
    const double currents[] = {1.0, 2.0, 4.0};
    for (const fem2d_Triangle* t : iron) {
        ASSERT_NE(t->loss_table, nullptr);
        ASSERT_EQ(t->loss_table->n_item(), 6);
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE(testing::Message() << "triangle " << t->id << ", row " << r);
            // Row 3, for example, has angle index 3 % 2 = 1 and current index 3 / 2 = 1, which
            // gives 15 and 2.
            EXPECT_EQ(t->loss_table->x[r], angles[r % 2]); // first parameter turns fastest
            EXPECT_EQ(t->loss_table->columns[0][r], currents[r / 2]);
            EXPECT_EQ(t->loss_table->columns[1][r], 1000.0 * t->id + r); // integers written exactly
        }
    }

    // A triangle number out of place.
    std::string text = read_text(run.file("Kor.matdata"));
    // The trailing space stops a short number from matching the start of a longer one, such as 1
    // in 12. The newline put before it in the search ties the match to the start of a line.
    const std::string first = std::to_string(iron[0]->id) + " ";
    const std::size_t at = text.find("\n" + first);
    ASSERT_NE(at, std::string::npos);
    // The edit starts one past the match to keep the newline. The first iron record now carries
    // the second triangle's number, so the restore must notice that the order differs from the
    // mesh.
    text.replace(at + 1, first.size(), std::to_string(iron[1]->id) + " ");
    write_text(run.file("Kor.matdata"), text);
    expect_exception([&] { w.restore_mat_info(); }, 1, 1054001, "Element index incompatible!");
}

TEST(WrapperSolutions, CompareSolutionsGivesTheSmallestRelativeDifference)
{
    auto list_of = [](const std::vector<std::vector<double>>& solutions) {
        auto* list = new fem2d_SolutionList();
        // Points at the pointer to be filled next: first the head of the list, then the next field
        // of the record just added. The first record therefore needs no special case.
        fem2d_Solution** slot = &list->first;
        for (const std::vector<double>& values : solutions) {
            auto* s = new fem2d_Solution();
            s->num_points = static_cast<int>(values.size());
            // Each solution gets an array of its own, since the vectors passed in may be
            // temporaries.
            s->nodal_values = new double[values.size()];
            std::copy(values.begin(), values.end(), s->nodal_values);
            *slot = s;
            list->last = s;
            slot = &s->next;
        }
        return std::unique_ptr<fem2d_SolutionList>(list);
    };
    CFem2dRunWrapper w;
    const auto a = list_of({{1.0, 2.0, 4.0}, {8.0}});
    EXPECT_EQ(w.CompareSolutions(a.get(), a.get()), 0.0);

    // The quotients are 0.5, 0.1 and 0.25 in the first solution and 2 / 8 = 0.25 in the second, so
    // the smallest over both is 0.1.
    const auto b = list_of({{1.5, 2.2, 5.0}, {6.0}});
    // Node 1: (2.2 - 2) / 2, with the rounding of 2.2 (about 1e-16).
    EXPECT_NEAR(w.CompareSolutions(a.get(), b.get()), 0.1, 1e-15);
    // A zero in the first list gives no quotient; the rest decide.
    const auto zero = list_of({{0.0, 2.0}});
    // Node 0 is left out because its reference value is zero; node 1 gives (3 - 2) / 2 = 0.5.
    const auto other = list_of({{3.0, 3.0}});
    EXPECT_DOUBLE_EQ(w.CompareSolutions(zero.get(), other.get()), 0.5);
    // Different node counts: the message, then the nodes both hold.
    testing::internal::CaptureStdout();
    const auto longer = list_of({{1.0, 2.0, 4.0, 9.0}});
    // Of the two shared nodes, node 0 has a zero reference and node 1 is equal in both lists,
    // hence 0. The message counts solutions from 0 and ends without a newline.
    EXPECT_DOUBLE_EQ(w.CompareSolutions(zero.get(), longer.get()), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: number of nodes in 0 th solution do not match!");
    // A null list is accepted and yields 1, so it can't be mistaken for a perfect match.
    EXPECT_EQ(w.CompareSolutions(nullptr, a.get()), 1.0);
}
