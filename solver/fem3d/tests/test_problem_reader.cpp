// The problem reader's top level and identification, and the free run
// entry with its code table: documents written to a temporary folder beside
// a box mesh, read through the real files.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "bem_Mesh.h"
#include "box_mesh.h"
#include "driver/detail/run_dispatch.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Parser.h"
#include "fem3d_SolutionList.h"
#include "fem_Param.h"
#include "null_progress.h"
#include "runFem3d.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Holds what one read needs: its own folder, the path without extension that the mesh and problem
// files share, and the mesh and system to be filled. The folder is declared before base, since
// base is built from it, and so it is also destroyed last, after the mesh and the system. A new
// Case for each document keeps files of an earlier one from being read by mistake.
struct Case {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Mesh mesh;
    Fem3d_Sys sys{0};

    Case()
    {
        // What the set-up prints is dropped. GoogleTest allows one stdout capture at a time, so
        // this one has to end before read() starts its own.
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        testing::internal::GetCapturedStdout();
    }
    // One cube per side of length 10, the smallest box the tests can read.
    void write_mesh() const { voluna_test::write_box_prbmsh(base + ".prbmsh", 1, 10.0); }
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // is complete before the parser opens it.
    void write_problem(const json& doc) const { std::ofstream(base + ".json") << doc.dump(); }
    // Reads, returning the printed text.
    std::string read(const char* text = nullptr)
    {
        testing::internal::CaptureStdout();
        // The parser is local and gone when read() returns, so whatever a test finds in sys or
        // mesh afterwards has to be held by them.
        fem3d_Parser parser;
        try {
            // With a null text the parser takes the document from the .json file; any other
            // pointer, even to an empty string, is the document itself.
            parser.get_input_data(nullptr, &sys, &mesh, text, -1);
        } catch (...) {
            // The capture has to be closed before the exception leaves, or the next CaptureStdout
            // would abort the test program. The printed text is lost on this path; a test that
            // needs it along with the error runs its own parser.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
};

// The smallest analysis object the tests start from. Callers add keys beside "Problem Description"
// or overwrite those inside it.
json settings(const json& solver)
{
    // In nlohmann's brace lists a list whose elements are all pairs starting with a string becomes
    // an object, anything else an array. Each extra brace level here therefore matters.
    return {{"Problem Description", {{"Formulation", "primal"}, {"Solver", solver}}}};
}

// A complete "es" document of one domain of the material named.
json plate_document(const char* material = "air")
{
    // The domain refers to its material by id 1 and not by name, so the material's name can be
    // changed, as the B-H rows do with "iron", without touching the domain.
    const json air = {{"id", 1},
                      {"name", "air"},
                      {"materialID", 1},
                      {"is_force", false},
                      {"is_eddycurrent", false}};
    return {
        {"title", "plate"},
        {"Unit", "mm"},
        {"Domain", {{"num", 1}, {"items", {air}}}},
        {"ProblemType", "es"},
        {"Material", {{"num", 1}, {"items", {{{"name", material}, {"id", 1}, {"eps_r", 1.0}}}}}},
        {"es", settings({{"type", "direct"}})}};
}

// The main system is a plain "es" problem unless the case says otherwise.
void identify(Fem3d_Sys& target, const json& object, int main_type = 0)
{
    fem3d_Parser parser(&target, nullptr);
    // The type has to be set before the object is read, because it decides which keys count:
    // "Method" is read for type 2 but not for type 1.
    target.problem_type = main_type;
    parser.identify_problem(&target, object);
}

// Runs f and returns a copy of the yException3D it throws, so that the caller can check its
// fields. Other exception types pass through and fail the test. When nothing is thrown the failure
// is recorded and an exception of type 0 and code 0 comes back, which also fails the caller's
// checks on nonzero codes.
template <class F> yException3D thrown(F f)
{
    try {
        f();
    } catch (const yException3D& e) {
        return e;
    }
    ADD_FAILURE() << "no yException3D";
    return yException3D(0, 0, "none");
}

TEST(ProblemIdentification, ProblemCodesByPrefix)
{
    // Single codes match by their beginning, so the longer one has to win: "qmst" gives 4, while
    // "qmsx" falls back to "qms" and gives 3. The "mp-" codes give the number of a coupling
    // instead, the same one coupling_type_of returns for the pair: "mp-sc-hct" gives 3, as do the
    // types 1 and 12. A number thus has a meaning only together with the kind of code.
    const std::vector<std::pair<std::string, int>> cases = {
        {"es", 0},         {"esx", 0},         {"sc", 1},         {"ms", 2},
        {"qms", 3},        {"qmst", 4},        {"qmsx", 3},       {"qes", 5},
        {"wv", 7},         {"hcs", 11},        {"hct", 12},       {"elst", 15},
        {"pzes", 22},      {"fvbr", 16},       {"ma", 19},        {"spx", 20},
        {"sa", 21},        {"eldt", 17},       {"mp-ms-elst", 4}, {"mp-elst-ma", 5},
        {"bem-es", 14},    {"bemmd", 13},      {"mp-sc-hct", 3},  {"*darwin", 18},
        {"mp-qms-hcs", 2}, {"mp-qmst-hct", 2}, {"mp-ms-hcs", 2},  {"mp-qmst-elst", 6},
    };
    for (const auto& [code, type] : cases) {
        Fem3d_Sys sys(0);
        fem3d_Parser::identify_problem_type(&sys, code);
        EXPECT_EQ(sys.problem_type, type) << code;
    }
    // "mp-qmst-elstx" is refused although "mp-qmst-elst" is accepted, so a tail that "esx" may
    // carry is not allowed on this pair. "paraext", "*trialcln" and "rmmd" have a row in the run's
    // code table but no problem type here.
    for (const char* code : {"paraext", "*trialcln", "rmmd", "mp-qmst-elstx", "e", ""}) {
        Fem3d_Sys sys(0);
        testing::internal::CaptureStdout();
        const yException3D e = thrown([&] { fem3d_Parser::identify_problem_type(&sys, code); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(" Error:Problem type ") + code + " not supported !\n");
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.code, 1);
        // After a refusal the type is -1, a value that none of the accepted codes gives.
        EXPECT_EQ(sys.problem_type, -1) << code;
    }
}

TEST(ProblemIdentification, CouplingTypesOfAnalysisPairs)
{
    EXPECT_EQ(fem3d_Parser::coupling_type_of(3, 11), 2);
    EXPECT_EQ(fem3d_Parser::coupling_type_of(1, 12), 3);
    EXPECT_EQ(fem3d_Parser::coupling_type_of(4, 15), 6);
    // The order of the pair counts: 15 with 19 is coupling 5, but 19 with 15 is no coupling and
    // gives -1.
    EXPECT_EQ(fem3d_Parser::coupling_type_of(15, 19), 5);
    EXPECT_EQ(fem3d_Parser::coupling_type_of(19, 15), -1);
    EXPECT_EQ(fem3d_Parser::coupling_type_of(0, 11), -1);
}

TEST(ProblemIdentification, LinearSolverFormulationAndMethod)
{
    Fem3d_Sys gmres(0);
    identify(gmres, settings({{"type", "iterative"},
                              {"iterative", {{"type", "gmres"}, {"tolerance", 1e-9}}}}));
    EXPECT_FALSE(gmres.use_direct_solver);
    EXPECT_EQ(gmres.solver_method, 2);
    // Neither the Krylov dimension nor the iteration limit is in the object; 200 and 10000 are
    // what applies when they are left out.
    EXPECT_EQ(gmres.krylov_dimension, 200);
    EXPECT_EQ(gmres.max_iterations, 10000);
    EXPECT_DOUBLE_EQ(gmres.tolerance, 1e-9);
    EXPECT_TRUE(gmres.solver_given);

    Fem3d_Sys unknown(0);
    identify(unknown, settings({{"type", "iterative"}, {"iterative", {{"type", "jacobi"}}}}));
    // An iterative method of unknown name is no error: it gives method 0, which differs from the 1
    // of an object that names no method at all.
    EXPECT_EQ(unknown.solver_method, 0);

    Fem3d_Sys plain(0);
    identify(plain, settings({{"type", "iterative"}}));
    EXPECT_EQ(plain.solver_method, 1);
    EXPECT_DOUBLE_EQ(plain.tolerance, 1e-12);
    // Choosing "iterative" alone does not count as giving a solver; the flag is set in the case
    // above, where the "iterative" block names its method.
    EXPECT_FALSE(plain.solver_given);

    Fem3d_Sys pardiso(0);
    identify(pardiso, settings({{"type", "direct"}, {"direct", {{"type", "pardiso"}}}}));
    EXPECT_TRUE(pardiso.use_direct_solver);
    // Method 1 is also what a plain iterative solver gets, so the number can be read only together
    // with use_direct_solver.
    EXPECT_EQ(pardiso.solver_method, 1);

    // "dualx" counts as "dual", and a word that is not known falls back to 0, the number of
    // "primal", without an error.
    const std::vector<std::pair<std::string, int>> formulations = {
        {"primal", 0}, {"dual", 1}, {"both", 2}, {"dualx", 1}, {"other", 0}};
    for (const auto& [word, number] : formulations) {
        Fem3d_Sys sys(0);
        json object = settings({{"type", "direct"}});
        object["Problem Description"]["Formulation"] = word;
        identify(sys, object);
        EXPECT_EQ(sys.formulation, number) << word;
        ASSERT_NE(sys.solution_list, nullptr);
        EXPECT_NE(sys.solution_list->head, nullptr);
        // Equal head and tail, with head not null, mean that the list holds exactly one solution.
        EXPECT_EQ(sys.solution_list->head, sys.solution_list->tail);
        EXPECT_NE(sys.bndcd_list, nullptr);
    }

    // "fem_bem" is the beginning of several longer words, so those have to be recognised first:
    // "fem_bem_hybrid" is 3 and "fem_bem_fmmx" 4, while "fem_bemx" is 2. "test_ndotb" is taken
    // only as the whole word; with a tail it leaves 0.
    const std::vector<std::pair<std::string, int>> methods = {
        {"bem", 1},          {"fem_bem", 2},        {"fem_bemx", 2},    {"fem_bem_hybrid", 3},
        {"fem_bem_fmmx", 4}, {"fem_fem_hybrid", 5}, {"test_ndotb", -1}, {"test_ndotbx", 0}};
    for (const auto& [word, value] : methods) {
        Fem3d_Sys sys(0);
        json object = settings({{"type", "direct"}});
        object["Problem Description"]["Method"] = word;
        identify(sys, object, 2);
        EXPECT_EQ(sys.bem_method, value) << word;
        EXPECT_FALSE(sys.fembem_multipole) << word;
    }
    // The electrostatic FEM-BEM takes "fem_bem_fmm" as its own method with
    // the exterior through the trees.
    for (const auto& [word, multipole] :
         std::vector<std::pair<std::string, bool>>{{"fem_bem", false}, {"fem_bem_fmmx", true}}) {
        Fem3d_Sys sys(0);
        json object = settings({{"type", "direct"}});
        object["Problem Description"]["Method"] = word;
        identify(sys, object);
        // For type 0 both words give method 2, and the multipole flag alone tells them apart. For
        // type 2 the same "fem_bem_fmmx" gives method 4 and leaves the flag false.
        EXPECT_EQ(sys.bem_method, 2) << word;
        EXPECT_EQ(sys.fembem_multipole, multipole) << word;
    }
    // Not read for a steady-current main system.
    Fem3d_Sys current(0);
    json object = settings({{"type", "direct"}});
    object["Problem Description"]["Method"] = "bem";
    identify(current, object, 1);
    // The method stays 0, as for a word that is not known.
    EXPECT_EQ(current.bem_method, 0);
}

// A "bem" boundary entry sets the multipole method and the dual formulation
// when the method is unset, as before; what that overrides in the analysis
// object (a "Method" the problem type does not read, a "Formulation" other
// than dual) is named in a warning, printed and logged.
TEST(ProblemIdentification, ABoundaryElementEntryWarnsOfTheSettingsItOverrides)
{
    // Appends every line it is given, so comparing the whole string checks the text, the number
    // and the order of the warnings at once.
    struct Logger : KOR::ILogger {
        std::string lines;
        void log(const char* line) override { lines += line; }
    };
    const std::string method_line =
        "Warning: the \"bem\" boundary condition sets the method \"fem_bem_fmm\"; the "
        "analysis's \"Method\" \"fem_bem\" is not read for this problem type\n";
    const std::string formulation_line =
        "Warning: the \"bem\" boundary condition sets the dual formulation in place "
        "of the analysis's \"Formulation\" \"primal\"\n";
    struct Row {
        const char* what;
        int main_type;
        const char* method; // null: none
        const char* formulation;
        int bem_method, formulation_number;
        std::string warned;
    };
    // Type 15 does not read "Method", so in the first row the entry finds the method unset, sets 4
    // and the dual formulation, and warns of both. The second row asks for just these settings and
    // gets no warning. In the last row type 2 has already read "fem_bem" as 2, so the entry
    // changes nothing and the primal formulation stays.
    const Row rows[] = {
        {"a coupled analysis's own method and formulation", 15, "fem_bem", "primal", 4, 1,
         method_line + formulation_line},
        {"the method and formulation the entry sets", 15, "fem_bem_fmm", "dual", 4, 1, ""},
        {"no method, primal", 2, nullptr, "primal", 4, 1, formulation_line},
        {"a method read first", 2, "fem_bem", "primal", 2, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fem3d_Sys sys(0);
        Logger logger;
        sys.logger = &logger;
        json object = settings({{"type", "direct"}});
        object["Problem Description"]["Formulation"] = row.formulation;
        if (row.method)
            object["Problem Description"]["Method"] = row.method;
        object["Boundary Condition"] = {
            {"num", 1},
            {"items", {{{"bem", {{"geo_type", "p"}, {"geo_id", 2}, {"name", "exterior"}}}}}}};
        testing::internal::CaptureStdout();
        identify(sys, object, row.main_type);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(sys.bem_method, row.bem_method);
        EXPECT_EQ(sys.formulation, row.formulation_number);
        EXPECT_EQ(logger.lines, row.warned);
        // Both sides are true or both are false: a warning is printed exactly when the row expects
        // one, so an unexpected warning fails too.
        EXPECT_EQ(row.warned.empty(), printed.find("Warning:") == std::string::npos) << printed;
        if (!row.warned.empty()) {
            EXPECT_NE(printed.find(row.warned), std::string::npos) << printed;
        }
        // The system holds a plain pointer to the logger, which is declared later and so destroyed
        // first. Clearing the pointer keeps the system from holding the address of a dead object.
        sys.logger = nullptr;
    }
}

TEST(ProblemIdentification, TimeSteppingMakesTheTimeParameter)
{
    Fem3d_Sys sys(0);
    identify(
        sys,
        settings({{"type", "direct"},
                  {"time", {{"apply", true}, {"dt", 0.1}, {"steps", 10}, {"initial value", 2}}}}));
    EXPECT_TRUE(sys.sys_flags[0]);
    // Ten steps make eleven samples, since the start at time 0 counts as one: 0, 0.1, up to 10 x
    // 0.1 = 1.0.
    EXPECT_EQ(sys.num_time_steps, 11);
    EXPECT_DOUBLE_EQ(sys.initial_value, 2.0);
    // An assertion that ends the test, because the next line takes a reference to the first
    // parameter.
    ASSERT_EQ(sys.parameters.size(), 1u);
    const fem_Param& time = *sys.parameters[0];
    EXPECT_STREQ(time.name(), "time");
    EXPECT_EQ(time.id, 1);
    ASSERT_EQ(time.num_samples(), 11);
    EXPECT_DOUBLE_EQ(time.sample(0), 0.0);
    // 0.1 has no exact binary form, so the last sample is compared with a tolerance.
    EXPECT_NEAR(time.sample(10), 1.0, 1e-12);
    EXPECT_TRUE(time.is_bound);
    // The parameter writes through a pointer into this very system, so the two are tied together:
    // the system must stay where it is as long as the parameter is used.
    EXPECT_EQ(time.value_ptr, &sys.time_value);
    EXPECT_TRUE(sys.parameter_bound);

    Fem3d_Sys steady(0);
    steady.sys_flags[0] = true; // as a top-level "TimeDependent" leaves it
    identify(steady, settings({{"type", "direct"}}));
    // Without a "time" block the flag has to be cleared, not just left alone, so that the analysis
    // object has the last word over the top level.
    EXPECT_FALSE(steady.sys_flags[0]);
    EXPECT_TRUE(steady.parameters.empty());
}

TEST(ProblemIdentification, FrequencyModalCountGaugeWarningAndPorts)
{
    Fem3d_Sys sys(0);
    identify(sys, settings({{"type", "direct"}, {"Frequency", 60.0}, {"num_modal", 4}}));
    EXPECT_DOUBLE_EQ(sys.frequency, 60.0);
    // The stored number is one more than "num_modal": 4 becomes 5.
    EXPECT_EQ(sys.sys_int, 5);

    Fem3d_Sys gauge(0);
    json object = settings({{"type", "direct"}});
    object["Problem Description"]["EPGauge"] = true;
    testing::internal::CaptureStdout();
    identify(gauge, object);
    // The gauge key does not stop the read; it only brings a warning.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning:"), std::string::npos);

    // Ports are read; the run refuses them later (extraction is not built).
    Fem3d_Sys ports(0);
    json with = settings({{"type", "direct"}});
    with["PortList"] = {{"num", 0}, {"items", json::array()}};
    identify(ports, with);
    EXPECT_EQ(ports.num_ports, 0);
    Fem3d_Sys missing(0);
    // The object has no "Solver". Called directly, identify_problem lets the JSON library's own
    // exception out; read through get_input_data, a JSON type error inside an analysis arrives as
    // a yException3D instead.
    EXPECT_THROW(identify(missing, {{"Problem Description", {{"Formulation", "primal"}}}}),
                 json::out_of_range);
}

// The surface part of the mesh file goes to the system, which keeps it
// after the reader is gone; a mesh file without a volume mesh is refused
// before the finite-element links instead of being walked.
TEST(ProblemReader, SurfaceMeshGoesToTheSystemAndAVolumelessMeshIsRefused)
{
    const json doc = plate_document();
    // One triangle on three nodes, hence the one facet and three edges expected below.
    const std::string surface =
        "SurfaceMesh\nNode 3\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\nElement 1\n 0 TRI3LIN 0 -1 0 1 2 4\n";
    {
        Case c;
        c.write_mesh();
        // Append mode keeps the volume mesh already in the file; opened without it, the file would
        // be emptied and become the second case, a surface without a volume.
        std::ofstream(c.base + ".prbmsh", std::ios::app) << surface;
        c.write_problem(doc);
        EXPECT_NO_THROW(c.read());
        ASSERT_NE(c.sys.bem_mesh, nullptr); // the reader is gone; the system holds it
        EXPECT_EQ(c.sys.bem_mesh->n_facets, 1);
        EXPECT_EQ(c.sys.bem_mesh->n_edges, 3);
        EXPECT_NE(c.mesh.elements, nullptr);
    }
    {
        Case c;
        std::ofstream(c.base + ".prbmsh") << surface;
        c.write_problem(doc);
        const yException3D e = thrown([&] { c.read(); });
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.code, 1);
        EXPECT_NE(e.message.find("no volume mesh"), std::string::npos) << e.message;
    }
}

TEST(ProblemReader, MeshSourceAndProblemFile)
{
    {
        Case c;
        c.write_problem({{"title", "t"}});
        const yException3D e = thrown([&] { c.read(); });
        // With no mesh file the read fails even though the problem file is there.
        EXPECT_EQ(e.code, 1050017);
    }
    {
        Case c;
        c.write_mesh();
        const yException3D e = thrown([&] { c.read(); });
        // A missing problem file has the same code as a missing mesh, so the path in the message
        // is what tells them apart. The mesh file's name is already stored in the system by then.
        EXPECT_EQ(e.code, 1050017);
        EXPECT_NE(e.message.find(c.base + ".json"), std::string::npos);
        EXPECT_STREQ(c.sys.mesh_file, (c.base + ".prbmsh").c_str());
    }
}

// A required key missing from the document, or a string key of another
// type, is the reader's own error naming the key; a "Domain" stays its
// section's error.
TEST(ProblemReader, MissingRequiredKeysAreNamed)
{
    const json complete = plate_document();
    {
        Case c;
        c.write_mesh();
        c.write_problem(complete);
        // The unchanged document has to read without error first; only then can each failure below
        // be put down to the one key its row changes.
        EXPECT_NO_THROW(c.read());
    }
    struct Row {
        const char* key;
        json value; // null: the key is removed
        int code;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"title", nullptr, 1050046, "the problem document has no \"title\" key"},
        {"Unit", nullptr, 1050046, "the problem document has no \"Unit\" key"},
        {"Unit", 5, 1050046, "the problem document's \"Unit\" is not a string"},
        {"ProblemType", nullptr, 1050046, "the problem document has no \"ProblemType\" key"},
        {"Material", nullptr, 1050046, "the problem document has no \"Material\" key"},
        {"es", nullptr, 1050046, "the problem document has no \"es\" key"},
        {"Domain", nullptr, 1050041, "The domain input is problematic!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.value.dump());
        Case c;
        c.write_mesh();
        // Each row changes a fresh copy, so no removed key carries over to the next.
        json doc = complete;
        if (row.value.is_null())
            doc.erase(row.key);
        else
            doc[row.key] = row.value;
        c.write_problem(doc);
        std::string printed;
        const yException3D e = thrown([&] {
            // Done by hand and not through Case::read, which drops the printed text when the
            // parser throws, and here that text is checked.
            testing::internal::CaptureStdout();
            fem3d_Parser parser;
            try {
                parser.get_input_data(nullptr, &c.sys, &c.mesh, nullptr, -1);
            } catch (...) {
                printed = testing::internal::GetCapturedStdout();
                throw;
            }
            testing::internal::GetCapturedStdout();
        });
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(e.message, row.message);
        // For the missing "Domain" only the exception is checked, not what was printed.
        if (row.code == 1050046) {
            EXPECT_NE(printed.find("Error: " + row.message + "\n"), std::string::npos) << printed;
        }
    }
}

// Malformed documents are the reader's own errors naming what is wrong,
// read from the file and handed over as text: a cut document (the parse
// position), a value of another type in an analysis object or at the top
// (the analysis or the document), a B-H table whose B falls or stays (the
// material and the two points).
TEST(ProblemReader, MalformedDocumentsAreNamedErrors)
{
    const json complete = plate_document("iron");
    // Gives the material a B-H table of four points; h and b therefore need four values each to
    // agree with "num".
    const auto bh = [&](json h, json b) {
        json doc = complete;
        doc["Material"]["items"][0]["mu_r"] = {{"bh_curve", {{"num", 4}, {"H", h}, {"B", b}}}};
        return doc.dump();
    };
    const auto with = [&](const char* key, json value) {
        json doc = complete;
        doc[key] = value;
        return doc.dump();
    };
    const std::string whole = complete.dump();
    struct Row {
        const char* what;
        std::string text;
        int code;
        std::string file_message, text_message; // as read from the file, as handed over
    };
    // The cut leaves the five characters "Prob with their opening quote, an unterminated string.
    // The points of a B-H table are counted from 0: for B 0, 1.2, 0.5, 1.5 the fall is from point
    // 1 to point 2, at H 1000. An empty text_message means that both ways of reading give the same
    // message.
    const Row rows[] = {
        {"a cut document", whole.substr(0, whole.find("\"ProblemType\"") + 5), 1050046,
         "the problem file Kor.json is not valid JSON: [json.exception.parse_error.101] parse "
         "error at line 1",
         "the problem text is not valid JSON: [json.exception.parse_error.101] parse error at line "
         "1"},
        {"an empty document", "", 1050046,
         "the problem file Kor.json is not valid JSON: ", "the problem text is not valid JSON: "},
        {"a formulation that is a number",
         with("es", {{"Problem Description", {{"Formulation", 5}}}}), 1050046,
         "the \"es\" analysis: [json.exception.type_error.302] type must be string, but is number",
         ""},
        {"a coupling flag that is a text", with("coupling", "yes"), 1050046,
         "the problem document: [json.exception.type_error.302] type must be boolean, but is "
         "string",
         ""},
        {"B falling", bh({0, 100, 1000, 1e5}, {0, 1.2, 0.5, 1.5}), 1050042,
         "The material input is problematic! material iron: the B of a B-H curve must rise, but "
         "point 2 "
         "(H 1000 A/m, B 0.5 T) follows (H 100 A/m, B 1.2 T)",
         ""},
        {"B flat", bh({0, 100, 1000, 1e5}, {0, 1.2, 1.2, 1.5}), 1050042,
         "The material input is problematic! material iron: the B of a B-H curve must rise, but "
         "point 2 "
         "(H 1000 A/m, B 1.2 T) follows (H 100 A/m, B 1.2 T)",
         ""},
    };
    for (const Row& row : rows)
        for (const bool as_text : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (as_text ? ", as text" : ", from the file"));
            Case c;
            c.write_mesh();
            // In the text run no problem file is written, so a reader that went to the file would
            // fail with another code. For the empty document this still creates a file, of no
            // length.
            if (!as_text)
                std::ofstream(c.base + ".json") << row.text;
            const std::string& message =
                as_text && !row.text_message.empty() ? row.text_message : row.file_message;
            const yException3D e = thrown([&] { c.read(as_text ? row.text.c_str() : nullptr); });
            EXPECT_EQ(e.type, 3);
            EXPECT_EQ(e.code, row.code);
            // Only the beginning is compared; the position and wording that the JSON library adds
            // after it are left open.
            EXPECT_EQ(e.message.substr(0, message.size()), message);
        }
}

TEST(ProblemReader, TitleUnitScalingAndFrequencyBeforeTheDomains)
{
    struct Row {
        json unit;
        json mode;
        double factor;
        std::string name;
        bool scaled;
    };
    // The factor turns the unit into metres. "mm2" is read as "mm". For "cm" the mode decides
    // whether the mesh is scaled: 2 gives false and 1 gives true. Without a mode the "mm" rows are
    // not scaled, while "m", "km" and "um" are.
    const std::vector<Row> rows = {
        {"m", nullptr, 1.0, "m", true},      {"mm2", nullptr, 0.001, "mm", false},
        {"mm", nullptr, 0.001, "mm", false}, {"cm", 2, 0.01, "cm", false},
        {"cm", 1, 0.01, "cm", true},         {"km", nullptr, 1000.0, "km", true},
        {"um", nullptr, 1e-6, "um", true},
    };
    for (const Row& row : rows) {
        Case c;
        c.write_mesh();
        // Zero domains are used to stop the read at a known place. The values checked after the
        // error must therefore have been set before the domains were reached.
        json doc = {
            {"title", "plate"}, {"Unit", row.unit}, {"Frequency", 25.0}, {"Domain", {{"num", 0}}}};
        if (!row.mode.is_null())
            doc["mode"] = row.mode;
        c.write_problem(doc);
        const yException3D e = thrown([&] { c.read(); });
        EXPECT_EQ(e.code, 1050041); // stops at the domains
        EXPECT_STREQ(c.sys.title, "plate");
        EXPECT_DOUBLE_EQ(c.mesh.scaling_factor, row.factor) << row.unit;
        EXPECT_EQ(c.mesh.unit, row.name);
        EXPECT_EQ(c.mesh.scaled, row.scaled) << row.unit;
        EXPECT_DOUBLE_EQ(c.sys.frequency, 25.0);
    }
    // A text that names no unit is refused, not read as metres.
    for (const char* unit : {"MM", "inch", "metre", ""}) {
        Case c;
        c.write_mesh();
        c.write_problem({{"title", "plate"}, {"Unit", unit}, {"Domain", {{"num", 0}}}});
        const yException3D e = thrown([&] { c.read(); });
        EXPECT_EQ(e.type, 3) << unit;
        EXPECT_EQ(e.code, 1050046) << unit;
        EXPECT_EQ(e.message, "the \"Unit\" \"" + std::string(unit) +
                                 "\" is no length unit: use \"m\", \"km\", \"cm\", \"mm\" "
                                 "or \"um\"");
    }
    // A document in memory with a byte-order mark; no problem file exists.
    Case c;
    c.write_mesh();
    // The three bytes are the UTF-8 byte-order mark. A hex escape takes in every hex digit that
    // follows, so the text can go on directly only because a brace is not one.
    const std::string text =
        "\xEF\xBB\xBF{\"title\": \"bom\", \"Unit\": \"mm\", \"Domain\": {\"num\": 0}}";
    const yException3D e = thrown([&] { c.read(text.c_str()); });
    EXPECT_EQ(e.code, 1050041);
    EXPECT_STREQ(c.sys.title, "bom");
}

// Writes down each call in order, the question about cancelling included, so a test can see not
// only what was reported but also when the run asked whether to stop.
struct RecordingProgress : ombrelix_test::NullProgress {
    std::vector<std::string> calls;
    bool cancel = false;
    void setMessage(const char* text) override { calls.push_back(std::string("message ") + text); }
    void step() override { calls.push_back("step"); }
    bool isCanceled() override
    {
        calls.push_back("cancel?");
        return cancel;
    }
    void setRangeMaximum(int m) override { calls.push_back("max " + std::to_string(m)); }
    void setRangeMinimum(int m) override { calls.push_back("min " + std::to_string(m)); }
    void setPosition(int p) override { calls.push_back("position " + std::to_string(p)); }
};

TEST(RunEntry, NullArgumentsAndCancelBeforeTheRead)
{
    testing::internal::CaptureStdout();
    // Without a problem code or, in the next call, without a path the run returns 1 and prints
    // nothing, not even its name.
    EXPECT_EQ(runFem3d("x", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(runFem3d(nullptr, "es", nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    RecordingProgress progress;
    progress.cancel = true;
    testing::internal::CaptureStdout();
    // The path does not exist, so reading it would end in an error. Status 0 shows that the cancel
    // was honoured before any file was opened.
    EXPECT_EQ(runFem3d("/nonexistent/Kor", "es", nullptr, &progress, nullptr, "anything"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "runFem3d\n");
    // Ends the test on a wrong count, because the lines below index up to 7.
    ASSERT_EQ(progress.calls.size(), 8u);
    EXPECT_EQ(progress.calls[0], "message runFem3d");
    EXPECT_EQ(progress.calls[1], "min 0");
    EXPECT_EQ(progress.calls[2], "max 100");
    EXPECT_EQ(progress.calls[3], "position 0");
    // rfind with position 0 looks only at the start of the string. The rest of this line and the
    // next depends on the clock and is not compared.
    EXPECT_EQ(progress.calls[4].rfind("message Timestamp ", 0), 0u);
    EXPECT_EQ(progress.calls[5].rfind("message Date and Time: \t", 0), 0u);
    EXPECT_EQ(progress.calls[6], "message Starting /nonexistent/Kor");
    EXPECT_EQ(progress.calls[7], "cancel?");
}

TEST(RunEntry, CodeTable)
{
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    const auto dispatch = [&](const char* code) {
        return voluna::detail::dispatch_problem(code, &sys, &mesh, nullptr);
    };
    struct Status {
        const char* code;
        int status;
        const char* printed;
    };
    // The table wants the exact code: "es2" and "ES" have no row, though the problem type would
    // accept a tail as in "esx". "pzes" and "mp-elst-ma" do have a problem type but no row either.
    // 1040001 means no row, 1040002 a row that runs no solver.
    const std::vector<Status> statuses = {
        {"es2", 1040001, "warning: no problem is indicated.\n"},
        {"ES", 1040001, "warning: no problem is indicated.\n"},
        {"pzes", 1040001, "warning: no problem is indicated.\n"},
        {"mp-elst-ma", 1040001, "warning: no problem is indicated.\n"},
        {"rmmd", 1040002,
         "Error: Rotating Machinary is merged to Magnetostatic and Magnetodynamic problems!"},
        {"rndmv", 1040002, "Random Movement Problems (not supported yet) ..."},
        {"mp-qms-hcs", 1040002, ""},
        // The dA/dt runs have no procedure for a system without a problem type.
        {"*trialcln", 1, " problem definition incompatible\n"},
    };
    for (const Status& s : statuses) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(dispatch(s.code), s.status) << s.code;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.printed);
        // The run entries refuse a code without a row before reading its problem.
        EXPECT_EQ(voluna::detail::has_problem_row(s.code), s.status != 1040001) << s.code;
    }
    for (const char* code : {"es", "ms", "sc", "qes", "qmst", "qms", "hcs", "paraext", "*trialcln",
                             "*darwin", "mp-sc-hct"})
        EXPECT_TRUE(voluna::detail::has_problem_row(code)) << code;
    // "es", "sc", "ms", "qms", "qmst", "hcs", "paraext" and "*darwin" run their solvers, which
    // refuse a system of another problem type.
    for (const char* code : {"es", "sc", "ms", "qms", "qmst", "hcs", "paraext", "*darwin",
                             "mp-sc-hct", "mp-qmst-hct", "mp-ms-elst"}) {
        testing::internal::CaptureStdout();
        // The system was made without a problem type, so each of these codes gets as far as its
        // solver and is turned away there with the same error.
        const yException3D e = thrown([&] { dispatch(code); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 4) << code;
        EXPECT_EQ(e.code, 1050009) << code;
    }
}

TEST(RunEntry, ReaderErrorsPassOnAfterBeingPrinted)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    testing::internal::CaptureStdout();
    // The folder is empty, so the read fails at the missing mesh. The error has to reach the
    // caller of runFem3d as an exception and not as a status, and its type and code have to be
    // printed on the way.
    const yException3D e =
        thrown([&] { runFem3d(base.c_str(), "es", nullptr, nullptr, nullptr, nullptr); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.code, 1050017);
    EXPECT_NE(printed.find("Exception type 3 code 1050017"), std::string::npos);
    // The closing line must not appear after a failed read, or the output would report a finished
    // run.
    EXPECT_EQ(printed.find("The solving process is done."), std::string::npos);
}

} // namespace
