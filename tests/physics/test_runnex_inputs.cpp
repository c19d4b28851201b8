// Inputs that runnex refuses: each case spoils one thing of a problem that
// solves (a 2-D copper strip, a 3-D copper bar, both steady currents
// between 0 and 1 mV) and expects the reader's exit code 3 with a message
// that names what is wrong, alone and under mpirun -n 2, where every rank
// ends with that code.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "box_mesh.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr int kLibraryException = 3;
constexpr int kRankLimitSeconds = 120;

// The strip: 10 x 2 mm of copper between x = 0 (reference 4, 0 V) and x = 10
// mm (reference 2, 1 mV).
std::string strip_json()
{
    return R"({"title": "strip", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "strip", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
  "ProblemType": "sc",
  "sc": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "plate", "v_type": "scalar const", "value": 1e-3}}]}}})";
}

// The bar: a 10 mm cube of copper between z = 0 (reference 5, 0 V) and
// z = 10 mm (reference 6, 1 mV).
std::string bar_json()
{
    return R"({"title": "bar", "Unit": "mm", "ProblemType": "sc",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
  "sc": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "plate", "v_type": "scalar const", "value": 1e-3}}]}}})";
}

std::string box_text()
{
    RunFolder scratch;
    const fs::path path = scratch.path() / "box.prbmsh";
    voluna_test::write_box_prbmsh(path.string(), 2, 10.0);
    return read_file(path);
}

using Edit = std::function<std::string(const std::string&)>;

std::string unchanged(const std::string& text)
{
    return text;
}

// The text with `from` replaced by `to` once.
std::string replaced_once(const std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

Edit replacing(const std::string& from, const std::string& to)
{
    return [from, to](const std::string& text) { return replaced_once(text, from, to); };
}

// The first line whose words begin with `first` (and `second`, when given)
// with its word `index` (from 0) replaced by `value`.
Edit with_word(const std::string& first, const std::string& second, std::size_t index,
               const std::string& value)
{
    return [=](const std::string& text) {
        std::istringstream in(text);
        std::string out, line;
        bool done = false;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;)
                w.push_back(word);
            if (!done && w.size() > index && w[0] == first && (second.empty() || w[1] == second)) {
                w[index] = value;
                line.clear();
                for (const std::string& word : w)
                    line += " " + word;
                done = true;
            }
            out += line + "\n";
        }
        EXPECT_TRUE(done) << "no line " << first << " " << second;
        return out;
    };
}

// The first `lines` lines of the text.
Edit first_lines(int lines)
{
    return [lines](const std::string& text) {
        std::size_t at = 0;
        for (int k = 0; k < lines && at != std::string::npos; ++k)
            at = text.find('\n', at + (k > 0 ? 1 : 0));
        return text.substr(0, at == std::string::npos ? text.size() : at + 1);
    };
}

struct InputCase {
    const char* name;
    const char* dimension; // "2d" or "3d"
    Edit mesh, problem;
    std::vector<std::string> named; // texts the error line holds
    const char* code = "sc";        // the problem's code (the edit writes its document)
};

// The strip as a copper bar's cross-section carrying 1 kA at 50 Hz as an
// eddy-current conductor (A = 0 on its rim), of conductivity sigma.
Edit eddy_strip(const char* sigma)
{
    return [sigma](const std::string&) {
        return std::string(R"({"title": "strip", "version": "v1.1", "Unit": "mm", "Frequency": 50.0,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "strip", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )") +
               sigma + R"(}]},
  "ProblemType": "qms",
  "qms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"Current": {"name": "I", "value": 1000, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 4, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}}})";
    };
}

// The bar driven by 1 A through z = 0 and z = 10 mm in the dual
// formulation, of conductivity sigma.
Edit current_bar(const char* sigma)
{
    return [sigma](const std::string&) {
        return std::string(R"({"title": "bar", "Unit": "mm", "ProblemType": "sc",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": )") +
               sigma + R"(}]},
  "sc": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Source": {"num": 2, "items": [
      {"Current": {"name": "in", "value": 1.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 5}},
      {"Current": {"name": "out", "value": 1.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 6}}]}}})";
    };
}

const std::vector<InputCase>& input_cases()
{
    static const std::vector<InputCase> cases = {
        {"an element names node 999999",
         "2d",
         with_word("5", "TRI3LIN", 3, "999999"),
         unchanged,
         {"Kor.prbmsh: ", "line 43: node 999999 is not among the nodes 0 to 32"}},
        {"an element names node 999999",
         "3d",
         with_word("5", "TETLIN", 3, "999999"),
         unchanged,
         {"Kor.prbmsh, line 37: ", "node 999999 is not among the nodes 0 to 26"}},
        {"the file ends inside its element section",
         "2d",
         first_lines(45),
         unchanged,
         {"Kor.prbmsh: the element count 40 on line 37 exceeds what the rest of the file can "
          "hold"}},
        {"the file ends inside its element section",
         "3d",
         first_lines(50),
         unchanged,
         {"Kor.prbmsh, line 51 (the file has 50 lines): get_integer error! No input read."}},
        {"a coordinate is NaN",
         "2d",
         with_word("7", "", 1, "nan"),
         unchanged,
         {"Kor.prbmsh: node 7: x on line 11 is not a finite number"}},
        {"a coordinate is NaN",
         "3d",
         with_word("13", "", 2, "nan"),
         unchanged,
         {"Kor.prbmsh, line 16: node 13: its y coordinate nan is not a finite number"}},
        {"the unit is no length unit",
         "2d",
         unchanged,
         replacing(R"("Unit": "mm")", R"("Unit": "inch")"),
         {"type 3 code 1050046: the \"Unit\" \"inch\" is no length unit: use \"m\", \"km\", "
          "\"cm\", \"mm\" or \"um\""}},
        {"the unit is no length unit",
         "3d",
         unchanged,
         replacing(R"("Unit": "mm")", R"("Unit": "MM")"),
         {"type 3 code 1050046: the \"Unit\" \"MM\" is no length unit: use \"m\", \"km\", "
          "\"cm\", \"mm\" or \"um\""}},
        {"a Dirichlet condition names a reference the mesh lacks",
         "2d",
         unchanged,
         replacing(R"("geo_id": 2, "name": "plate")", R"("geo_id": 77, "name": "plate")"),
         {"the Dirichlet boundary condition \"plate\" refers to boundary reference 77, which the "
          "mesh does not have"}},
        {"a Dirichlet condition names a reference the mesh lacks",
         "3d",
         unchanged,
         replacing(R"("geo_id": 6, "name": "plate")", R"("geo_id": 77, "name": "plate")"),
         {"the Dirichlet boundary condition \"plate\" refers to boundary reference 77, which the "
          "mesh does not have"}},
        {"the conductor of a voltage has sigma 0",
         "2d",
         unchanged,
         replacing(R"("sigma": 5.8e7)", R"("sigma": 0.0)"),
         {"the Dirichlet boundary condition \"ground\" on boundary reference 4 carries its "
          "voltage into no conductor: domain \"strip\" (id 1) has sigma = 0"}},
        {"the conductor of a voltage has sigma 0",
         "3d",
         unchanged,
         replacing(R"("sigma": 5.8e7)", R"("sigma": 0.0)"),
         {"the Dirichlet boundary condition \"ground\" on boundary reference 5 carries its "
          "voltage into no conductor: domain \"bar\" (id 1) has sigma = 0"}},
        {"the conductor of a current has sigma 0",
         "2d",
         unchanged,
         eddy_strip("0.0"),
         {"the Current source \"I\" drives the eddy-current domain \"strip\" (id 1), whose "
          "sigma is 0"},
         "qms"},
        {"the conductor of a current has sigma 0",
         "3d",
         unchanged,
         current_bar("0.0"),
         {"the Current source \"in\" on boundary reference 5 carries its current into no "
          "conductor: domain \"bar\" (id 1) has sigma = 0"}},
    };
    return cases;
}

void write_case(const RunFolder& run, const InputCase& c)
{
    const bool plane = std::string(c.dimension) == "2d";
    write_file(run.path() / "output/Kor.prbmsh",
               c.mesh(plane ? grid_prbmsh(10, 2, 10.0, 2.0) : box_text()));
    write_file(run.path() / "output/Kor.json", c.problem(plane ? strip_json() : bar_json()));
}

void expect_named(const std::string& text, const InputCase& c)
{
    for (const std::string& named : c.named)
        EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
}

} // namespace

// The unspoiled problems solve; each spoiled one is refused at read (exit
// 3) naming what is wrong, and nothing is solved.
TEST(RunnexInputs, WrongInputsAreRefusedNamingWhatIsWrong)
{
    const InputCase solved[] = {
        {"as given", "2d", unchanged, unchanged, {}},
        {"as given", "3d", unchanged, unchanged, {}},
        {"a conductor of copper", "2d", unchanged, eddy_strip("5.8e7"), {}, "qms"},
        {"a conductor of copper", "3d", unchanged, current_bar("5.8e7"), {}},
    };
    for (const InputCase& c : solved) {
        SCOPED_TRACE(std::string(c.dimension) + ": " + c.name);
        RunFolder run;
        write_case(run, c);
        const Outcome o = run_runnex(run.path(), {"--quiet", c.dimension, "output/Kor", c.code});
        EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    }
    for (const InputCase& c : input_cases()) {
        SCOPED_TRACE(std::string(c.dimension) + ": " + c.name);
        RunFolder run;
        write_case(run, c);
        const Outcome o = run_runnex(run.path(), {c.dimension, "output/Kor", c.code});
        EXPECT_EQ(o.exit_code, kLibraryException) << o.out << o.err;
        expect_named(o.err, c);
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
    }
}

namespace {

constexpr const char* kExtentWarning = "implausible for a model in \"m\": the mesh file's "
                                       "coordinates are read as millimetres whatever the "
                                       "\"Unit\".";

// The strip's Total_OhmLoss (W for the model's depth of one unit) and the
// bar's loss (W, its domain line) of a run, and its output.
double solved_loss(const RunFolder& run, const char* dimension, std::string& out)
{
    const bool plane = std::string(dimension) == "2d";
    if (plane)
        write_file(run.path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "GlobalQuantity",
                       "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
    const Outcome o = run_runnex(run.path(), {"--quiet", dimension, "output/Kor", "sc"});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    out = o.out;
    if (plane)
        return last_number(read_file(run.path() / "output/table_Total_OhmLoss_POST1.txt"));
    const std::size_t at = o.out.find("losses = ");
    EXPECT_NE(at, std::string::npos) << o.out;
    return at == std::string::npos ? 0.0 : std::stod(o.out.substr(at + 9));
}

} // namespace

// The mesh files hold millimetres whatever the "Unit": the strip's and the
// bar's files of millimetres under "m" lose V^2 sigma A / d (the strip per
// metre of depth, 11.6 W, for a depth of 1 m; the bar 0.58 W) as under
// "mm" (the strip's depth then 1 mm); the same files written in metres
// under "m" describe a model a thousand times smaller, and a warning says so.
TEST(RunnexInputs, MeshFilesHoldMillimetresWhateverTheUnit)
{
    struct Case {
        const char* dimension;
        const char* unit;
        double scale; // of the coordinates written (1: millimetres)
        double loss;  // W
        bool warned;
    };
    const Case cases[] = {
        {"2d", "mm", 1.0, 11.6e-3, false}, {"2d", "m", 1.0, 11.6, false},
        {"2d", "m", 1e-3, 11.6, true},     {"3d", "mm", 1.0, 0.58, false},
        {"3d", "m", 1.0, 0.58, false},     {"3d", "m", 1e-3, 0.58e-3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.dimension << " in " << c.unit << ", coordinates x " << c.scale);
        const bool plane = std::string(c.dimension) == "2d";
        RunFolder run;
        std::string mesh;
        if (plane) {
            mesh = grid_prbmsh(10, 2, 10.0 * c.scale, 2.0 * c.scale);
        } else {
            voluna_test::write_box_prbmsh((run.path() / "box.prbmsh").string(), 2, 10.0 * c.scale);
            mesh = read_file(run.path() / "box.prbmsh");
        }
        write_file(run.path() / "output/Kor.prbmsh", mesh);
        const std::string json = plane ? strip_json() : bar_json();
        write_file(
            run.path() / "output/Kor.json",
            replaced_once(json, R"("Unit": "mm")", std::string(R"("Unit": ")") + c.unit + "\""));
        std::string out;
        // The uniform field is exact on these elements: rounding only.
        EXPECT_NEAR(solved_loss(run, c.dimension, out), c.loss, 1e-6 * c.loss);
        EXPECT_EQ(out.find(kExtentWarning) != std::string::npos, c.warned) << out;
    }
}

// Under mpirun -n 2 every rank ends (no rank waits for another) with the
// one-process exit code; each rank's code is printed by the shell that
// started it.
TEST(RunnexInputs, WrongInputsEndEveryRankWithTheSameCode)
{
    for (const InputCase& c : input_cases()) {
        SCOPED_TRACE(std::string(c.dimension) + ": " + c.name);
        RunFolder run;
        write_case(run, c);
        const Outcome o = run_mpirun(run.path(),
                                     {"-n", "2", "/bin/sh", "-c",
                                      "\"$0\" \"$@\"; echo \"rank $OMPI_COMM_WORLD_RANK exit $?\"",
                                      RUNNEX_PATH, "--quiet", c.dimension, "output/Kor", c.code},
                                     kRankLimitSeconds);
        ASSERT_NE(o.exit_code, kTimedOut) << o.out << o.err;
        for (const char* rank : {"rank 0 exit 3", "rank 1 exit 3"})
            EXPECT_NE(o.out.find(rank), std::string::npos) << rank << "\n" << o.out << o.err;
        expect_named(o.err, c);
    }
}
