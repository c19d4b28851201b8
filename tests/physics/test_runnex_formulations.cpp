// runnex on 2-D problems whose formulation the entry does not solve: the
// entry's "Error:" line, then the run ends as a library exception (exit 3)
// without the success marker and without result files; the same problem in
// the formulation the entry solves ends well.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace runnex_test;

namespace {

constexpr const char* kDual = R"({"type": "dual"})";
constexpr const char* kPrimal = R"({"type": "primal"})";
constexpr const char* kSweep =
    R"("Parametric": {"num": 1, "items": [{"name": "f", "id": 7, "range": [1, 2],
    "num_samples": 2, "sampling_type": "equal-spaced"}]},
  )";

constexpr const char* kHWithoutInPlaneE =
    "Error: the h formulation solver with edge element is not implemented!";
constexpr const char* kVibration = "Error: forced vibration solver: formulation 1 is not solved";
constexpr const char* kElasticTransient =
    "Error: transient elastic solver: formulation 1 is not solved";
constexpr const char* kQuasiStaticTransient =
    "Error: transient electro-quasistatic solver: formulation 1 is not solved";

constexpr const char* kDirect = R"({"type": "direct", "direct": {"type": "mumps"}})";
constexpr const char* kStepped =
    R"({"type": "direct", "direct": {"type": "mumps"}, "time": {"apply": true, "dt": 1e-4, "steps": 3}})";

std::string wall(int panel, const char* value)
{
    return std::string(R"({"Dirichlet": {"geo_type": "p", "geo_id": )") + std::to_string(panel) +
           R"(, "name": "wall )" + std::to_string(panel) +
           R"(", "v_type": "scalar const", "value": )" + value + "}}";
}

std::string magnetic_walls()
{
    return R"("Boundary Condition": {"num": 4, "items": [)" + wall(1, "0.0") + ", " +
           wall(2, "0.0") + ", " + wall(3, "0.0") + ", " + wall(4, "0.0") + R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "coil", "value": 1e6, "v_type": "scalar const",
      "geo_type": "d", "geo_id": 1}}]})";
}

std::string elastic_load()
{
    return R"("Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 4,
      "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0}}]},
    "Source": {"num": 1, "items": [{"Force": {"name": "weight", "value": [0.0, -1e6], "v_type": "vector const",
      "geo_type": "d", "geo_id": 1}}]})";
}

// One domain on a 20 x 10 mm grid: per code its material, frequency,
// solver and conditions; formulation is the "Formulation" object.
std::string problem_json(const std::string& code, const std::string& formulation, bool sweep)
{
    std::string material, frequency, solver = kDirect, body;
    bool eddy = false;
    if (code == "ms") {
        material = R"("mu_r": 1.0)";
        body = magnetic_walls();
    } else if (code == "qms") {
        material = R"("mu_r": 1.0, "sigma": 5e6)";
        frequency = R"("Frequency": 50.0, )";
        eddy = true;
        body = magnetic_walls();
    } else if (code == "qest") {
        material = R"("eps_r": 4.0, "sigma": 1.0)";
        solver = kStepped;
        body = R"("Boundary Condition": {"num": 2, "items": [)" + wall(4, "0.0") + ", " +
               wall(2, "1.0") + "]}";
    } else {
        material = R"("YoungsModulus": 2e11, "PoissonsRatio": 0.28, "rho": 7800.0, "sigma": 1.0)";
        if (code == "fvbr")
            frequency = R"("Frequency": 100.0, )";
        else
            solver = kStepped;
        body = elastic_load();
    }
    return R"({"title": ")" + code + R"( case", "version": "v1.1", "Unit": "mm", )" + frequency +
           (sweep ? kSweep : "") +
           R"("Domain": {"num": 1, "items": [{"id": 1, "name": "body", "materialID": 1,
    "is_force": false, "is_eddycurrent": )" +
           (eddy ? "true" : "false") + R"(}]},
  "Material": {"num": 1, "items": [{"name": "body", "id": 1, )" +
           material + R"(}]},
  "ProblemType": ")" +
           code + R"(",
  ")" + code +
           R"(": {"Problem Description": {"Formulation": )" + formulation + R"(, "Solver": )" +
           solver + "},\n    " + body + "}}\n";
}

std::vector<std::string> output_files(const RunFolder& run)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run.path() / "output"))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(RunnexFormulations, AFormulationTheEntryDoesNotSolveEndsTheRunAsAFailure)
{
    struct Case {
        const char* name;
        const char* code;
        const char* formulation;
        bool sweep;
        std::vector<std::string> options;
        int ranks;
        const char* error; // the entry's line; null: the run solves
    };
    const Case cases[] = {
        {"ms dual", "ms", kDual, false, {}, 1, kHWithoutInPlaneE},
        {"ms dual, free entry", "ms", kDual, false, {"--free"}, 1, kHWithoutInPlaneE},
        {"ms dual, two ranks", "ms", kDual, false, {}, 2, kHWithoutInPlaneE},
        {"ms dual sweep", "ms", kDual, true, {}, 1, kHWithoutInPlaneE},
        {"ms primal", "ms", kPrimal, false, {}, 1, nullptr},
        {"ms primal sweep", "ms", kPrimal, true, {}, 1, nullptr},
        {"qms dual", "qms", kDual, false, {}, 1, kHWithoutInPlaneE},
        {"qms dual sweep", "qms", kDual, true, {}, 1, kHWithoutInPlaneE},
        {"qms primal", "qms", kPrimal, false, {}, 1, nullptr},
        {"fvbr dual", "fvbr", kDual, false, {}, 1, kVibration},
        {"fvbr dual sweep", "fvbr", kDual, true, {}, 1, kVibration},
        {"fvbr primal", "fvbr", kPrimal, false, {}, 1, nullptr},
        {"eldt dual", "eldt", kDual, false, {}, 1, kElasticTransient},
        {"eldt primal", "eldt", kPrimal, false, {}, 1, nullptr},
        {"qest dual", "qest", kDual, false, {}, 1, kQuasiStaticTransient},
        {"qest dual, free entry", "qest", kDual, false, {"--free"}, 1, kQuasiStaticTransient},
        {"qest primal", "qest", kPrimal, false, {}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(8, 4, 20.0, 10.0));
        write_file(run.path() / "output/Kor.json", problem_json(c.code, c.formulation, c.sweep));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"2d", "output/Kor", c.code});
        const Outcome o = c.ranks > 1 ? run_runnex_ranks(run.path(), c.ranks, args, 300)
                                      : run_runnex(run.path(), args);
        if (!c.error) {
            EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
            EXPECT_EQ(count_of(o.out, kSolvedLine), 1u) << o.out;
            EXPECT_GT(output_files(run).size(), 2u);
            continue;
        }
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        // A sweep ends at its first sample.
        EXPECT_EQ(count_of(o.out, c.error), 1u) << o.out;
        EXPECT_NE(o.err.find(std::string("runnex: library exception type 2 code 1040007: ") +
                             c.code + ": formulation 1 was not solved"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        for (const std::string& name : output_files(run))
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
    }
}

// Inputs that no road of the problem carries, which runs once solved as if
// they were not there: a domain's current (the body as a current-driven
// conductor) in the h-oriented eddy currents with in-plane currents, which
// left a zero field, a magnet there (its in-plane magnetisation has no term
// in the out-of-plane field, which it loaded as one of about 1e6 times the
// magnet's energy), and a "Circuits" section in an eddy-current problem
// (only the field-circuit solver of "ms" reads one). Each is refused as
// not available (exit 3, no results); the in-plane currents of two Current
// terminals still solve.
TEST(RunnexFormulations, InputsNoRoadOfTheProblemCarriesAreRefused)
{
    const std::string in_plane = R"({"type": "dual", "inplaneE": true})";
    const std::string circuits =
        R"("Circuits": {"num": 1, "items": [{"RL": {"name": "loop", "resistance": 1e-3,
      "inductance": 0.0, "value": 1e-3, "v_type": "scalar const", "phase": 90.0, "frequency": 0.0,
      "initial_current": 0.0, "geo_id_pos": [1]}}]},
    )";
    const std::string terminals = R"("Boundary Condition": {"num": 0, "items": []},
    "Source": {"num": 2, "items": [
      {"Current": {"name": "in", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 4}},
      {"Current": {"name": "out", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}}]}}}
)";
    const struct {
        const char* name;
        std::string json;
        const char* refusal; // null: the run solves
    } cases[] = {
        {"a domain's current, h-oriented",
         [&] {
             std::string j = problem_json("qms", in_plane, false);
             j.replace(j.find(R"({"CurrentDensity")"), 17, R"({"Current")");
             return j;
         }(),
         "Eddy Current solver: the Coil/Coil2d/Current source \"coil\" on domain \"body\" (id 1) "
         "in the "
         "h-oriented solve with in-plane currents is not available in this build"},
        {"a magnet, h-oriented",
         [&] {
             std::string j = problem_json("qms", in_plane, false);
             return j.replace(j.find(R"({"CurrentDensity")"), std::string::npos,
                              R"({"PermanentMagnet": {"name": "magnet", "value": [1e5, 0.0],
      "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}}
)");
         }(),
         "Eddy Current solver: the PermanentMagnet source \"magnet\" on domain \"body\" (id 1) in "
         "the "
         "h-oriented solve with in-plane currents is not available in this build"},
        {"two Current terminals, h-oriented",
         [&] {
             std::string j = problem_json("qms", in_plane, false);
             return j.replace(j.find(R"("Boundary Condition")"), std::string::npos, terminals);
         }(),
         nullptr},
        {"a Circuits section, e-oriented",
         [&] {
             std::string j = problem_json("qms", kPrimal, false);
             return j.insert(j.find(R"("Source")"), circuits);
         }(),
         "Eddy Current solver: a \"Circuits\" section in a \"qms\" problem is not available in "
         "this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(8, 4, 20.0, 10.0));
        write_file(run.path() / "output/Kor.json", c.json);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "qms"});
        if (!c.refusal) {
            EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
            EXPECT_EQ(count_of(o.out, kSolvedLine), 1u) << o.out;
            continue;
        }
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_NE(o.err.find(std::string("runnex: library exception type 11 code 0: ") + c.refusal),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        for (const std::string& name : output_files(run))
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
    }
}

namespace {

// The " id ( re im )" entries of the first NODAL_COMPLEX block of a
// .korres file, by id.
std::map<int, std::complex<double>> complex_nodal_values(const std::string& korres)
{
    std::map<int, std::complex<double>> values;
    const std::size_t block = korres.find("NODAL_COMPLEX\n");
    if (block == std::string::npos)
        return values;
    std::istringstream in(korres.substr(block + 14));
    std::string token;
    while (in >> token && token != "NODAL_COMPLEX" && token != "LABEL") {
        if (token == "\\")
            continue;
        int id = 0;
        std::string open, close;
        double re = 0.0, im = 0.0;
        try {
            id = std::stoi(token);
        } catch (const std::exception&) {
            break;
        }
        if (!(in >> open >> re >> im >> close) || open != "(" || close != ")")
            break;
        values[id] = {re, im};
    }
    return values;
}

// The strip of the in-plane current tests: 20 x 10 mm on an 8 x 4 grid, fed
// kStripCurrent from its left side (panel 4) to its right one (panel 2),
// H = 0 on the bottom (panel 1), in the h-oriented "qms" at 0.01 Hz; the
// terminals name the domain where asked. Its field is H = I y / h, its
// energy W = mu0 w h I^2 / 6 per metre of depth.
constexpr double kStripCurrent = 2.0;
constexpr double kStripEnergy =
    4e-7 * 3.14159265358979323846 * 0.02 * 0.01 * kStripCurrent * kStripCurrent / 6.0;

std::string strip_json(bool in_names_domain = false, bool out_names_domain = false)
{
    const auto terminal = [](const char* name, int side, bool names_domain) {
        return std::string(R"({"Current": {"name": ")") + name +
               R"(", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": )" +
               std::to_string(side) + (names_domain ? R"(, "dom_id": 1)" : "") + "}}";
    };
    std::string json = problem_json("qms", R"({"type": "dual", "inplaneE": true})", false);
    json.replace(json.find(R"("Frequency": 50.0)"), 17, R"("Frequency": 0.01)");
    json.replace(json.find(R"("Boundary Condition")"), std::string::npos,
                 R"("Boundary Condition": {"num": 1, "items": [)" + wall(1, "0.0") + R"(]},
    "Source": {"num": 2, "items": [)" +
                     terminal("in", 4, in_names_domain) + ", " +
                     terminal("out", 2, out_names_domain) + "]}}}\n");
    return json;
}

void write_strip(const RunFolder& run, const std::string& json)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(8, 4, 20.0, 10.0));
    write_file(run.path() / "output/Kor.json", json);
}

} // namespace

// A Current terminal that also names its domain ("dom_id", as a 3-D
// terminal names its conductor) in the h-oriented eddy currents with
// in-plane currents: the domain's source list holds it too, and it was
// loaded a second time as a current of that domain. In a strip fed from
// its left side to its right one at a low frequency, with H = 0 on the
// bottom, the field is H = I y / h whichever terminals name the domain,
// and the energy is the same.
TEST(RunnexFormulations, InPlaneTerminalNamingItsDomainCountsItsCurrentOnce)
{
    constexpr int kNx = 8, kNy = 4;
    const struct {
        const char* name;
        bool in_names_domain, out_names_domain;
    } cases[] = {
        {"no terminal names the domain", false, false},
        {"both terminals name it", true, true},
        {"the feeding terminal names it", true, false},
    };
    std::string first_energy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        write_strip(run, strip_json(c.in_names_domain, c.out_names_domain));
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "qms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const auto h = complex_nodal_values(read_file(run.path() / "output/Kor1.korres"));
        ASSERT_EQ(h.size(), static_cast<std::size_t>((kNx + 1) * (kNy + 1)));
        for (const auto& [id, value] : h) {
            const double expected = kStripCurrent * (id / (kNx + 1)) / kNy;
            EXPECT_NEAR(value.real(), expected, 1e-4 * kStripCurrent) << "node " << id;
            EXPECT_NEAR(value.imag(), 0.0, 1e-4 * kStripCurrent) << "node " << id;
        }
        // The h-oriented solve's energy line is the last before the marker.
        const std::size_t marker = o.out.find(kSolvedLine);
        const std::size_t line = o.out.rfind(" energy in body = ", marker);
        ASSERT_NE(line, std::string::npos) << o.out;
        const std::string energy = o.out.substr(line, o.out.find('\n', line) - line);
        if (first_energy.empty())
            first_energy = energy;
        EXPECT_EQ(energy, first_energy);
    }
}

// The h-oriented eddy currents with in-plane currents keep the field
// strength H in the nodal unknowns. In the strip fed from its left side to
// its right at a low frequency, H = I y / h, so W = mu0 w h I^2 / 6 per
// metre of depth: the printed energy is that of the solution at phase 0,
// the "energy" quantity its time mean, half of it, as on the e-oriented
// road.
TEST(RunnexFormulations, InPlaneCurrentEnergyIsThatOfTheFieldStrength)
{
    const double hand = kStripEnergy;
    RunFolder run;
    write_strip(run, strip_json());
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "qms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;

    const std::size_t marker = o.out.find(kSolvedLine);
    const std::size_t line = o.out.rfind(" energy in body = ", marker);
    ASSERT_NE(line, std::string::npos) << o.out;
    const double printed = std::strtod(o.out.c_str() + line + 18, nullptr);
    EXPECT_NEAR(printed, hand, 1e-6 * hand) << o.out.substr(line, 60);

    const std::string table = read_file(run.path() / "output/table_energy_POST1.txt");
    ASSERT_EQ(table.substr(0, 9), "energy\n1\n") << table;
    // The table holds the modelled depth's value: 1 mm, as the capacitor's.
    const double quantity = std::strtod(table.c_str() + 9, nullptr) / 1e-3;
    EXPECT_NEAR(quantity, hand / 2.0, 0.5e-6 * hand) << table; // "%e": 7 digits
}

// The transient form of the strip above ("qmst", three steps of 1e-4 s):
// the "energy" quantity reads each time level's record, mu |H|^2 / 2 of
// that level's field. The field starts at rest (level 0, t = 0, the first
// sample a request without "Parameters" reads); the diffusion time
// mu sigma h^2 (~1e-10 s at sigma 1) is far below a step, so every step
// holds the steady field H = I y / h.
TEST(RunnexFormulations, InPlaneCurrentTransientEnergyIsThatOfEachStep)
{
    const double hand = kStripEnergy;
    const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    std::string json = strip_json();
    replace(json, R"("Frequency": 0.01, )", "");
    replace(json, R"("sigma": 5e6)", R"("sigma": 1.0)");
    replace(json, R"("ProblemType": "qms")", R"("ProblemType": "qmst")");
    replace(json, R"("qms": {)", R"("qmst": {)");
    replace(json, kDirect, kStepped);
    RunFolder run;
    write_strip(run, json);
    // Every time sample (t = 0 .. 3 dt), the second step alone.
    write_file(run.path() / "output/postprocessing.json", R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "sequence": true,
    "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [1, 4]}]}},
  "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"},
    "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": 3}]}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "qmst"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;

    // A table's rows (time, energy); its values are the modelled depth's: 1 mm.
    const auto rows_of = [&](const char* name) {
        const std::string table = read_file(run.path() / "output" / name);
        std::istringstream in(table);
        std::string time_label, energy_label;
        int rows = 0, columns = 0;
        in >> time_label >> energy_label >> rows >> columns;
        EXPECT_EQ(energy_label, "energy") << table;
        std::vector<std::pair<double, double>> values;
        for (double t, energy; in >> t >> energy;)
            values.emplace_back(t, energy / 1e-3);
        EXPECT_EQ(static_cast<int>(values.size()), rows) << table;
        return values;
    };
    // Step 1 lies 1.2e-6 below the steady field (backward Euler).
    const auto levels = rows_of("table_energy_POST1.txt");
    ASSERT_EQ(levels.size(), 4u);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        EXPECT_NEAR(levels[k].first, k * 1e-4, 1e-12);
        EXPECT_NEAR(levels[k].second, k == 0 ? 0.0 : hand, 1e-5 * hand) << "level " << k;
    }
    const auto step = rows_of("table_energy_POST2.txt");
    ASSERT_EQ(step.size(), 1u);
    EXPECT_NEAR(step[0].first, 2e-4, 1e-12);
    EXPECT_NEAR(step[0].second, hand, 1e-6 * hand);
}

// The steady current's h-oriented field ("sc", dual) follows the drive of
// the potential alone: a "Current" bound to the domain ("geo_type" "d")
// has no terminal. The 20 x 10 mm bar held at 0 and 1 V on its ends runs
// no h-oriented solve with a domain's Current of 1 A or 3 A, as without
// one; fed 2 A through a Current terminal on its left end (the right one
// at 0 V), it leaves the same field with a domain's Current of 3 A listed
// before the terminal as without it. The density and field files agree.
TEST(RunnexFormulations, SteadyCurrentFieldFollowsTheTerminalsNotADomainsCurrent)
{
    const auto section = [](const std::vector<std::string>& items) {
        std::string list;
        for (const std::string& item : items)
            list += (list.empty() ? "" : ", ") + item;
        return R"({"num": )" + std::to_string(items.size()) + R"(, "items": [)" + list + "]}";
    };
    const auto document = [&](const std::vector<std::string>& walls,
                              const std::vector<std::string>& sources) {
        return std::string(R"({"title": "sc case", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "body", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "body", "id": 1, "sigma": 5e6}]},
  "ProblemType": "sc",
  "sc": {"Problem Description": {"Formulation": {"type": "dual"}, "Solver": )") +
               kDirect + R"(},
    "Boundary Condition": )" +
               section(walls) +
               (sources.empty() ? std::string() : ",\n    \"Source\": " + section(sources)) +
               "}}\n";
    };
    const auto current = [](const char* name, double value, const char* where) {
        return std::string(R"({"Current": {"name": ")") + name + R"(", "value": )" +
               std::to_string(value) + R"(, "v_type": "scalar const", )" + where + "}}";
    };
    constexpr const char* on_domain = R"("geo_type": "d", "geo_id": 1)";
    constexpr const char* on_left = R"("geo_type": "p", "geo_id": 4)";
    struct Files {
        std::string density, field;
    };
    const auto run = [](const std::string& json) {
        RunFolder folder;
        write_file(folder.path() / "output/Kor.prbmsh", grid_prbmsh(8, 4, 20.0, 10.0));
        write_file(folder.path() / "output/Kor.json", json);
        write_file(folder.path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "Field", "Field": {"name": "Potential"}}})");
        const Outcome o = run_runnex(folder.path(), {"2d", "output/Kor", "sc"});
        EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
        return Files{read_file(folder.path() / "output/Kor.korsrc"),
                     read_file(folder.path() / "output/Kor_Potential_POST1_0.vtk")};
    };
    const auto expect_same = [](const Files& a, const Files& b) {
        EXPECT_FALSE(b.density.empty());
        EXPECT_FALSE(b.field.empty());
        EXPECT_EQ(a.density, b.density);
        EXPECT_EQ(a.field, b.field);
    };
    {
        SCOPED_TRACE("ends held at 0 and 1 V");
        const std::vector<std::string> walls{wall(4, "0.0"), wall(2, "1.0")};
        const Files plain = run(document(walls, {}));
        for (const double amperes : {1.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "a domain's Current of " << amperes << " A");
            expect_same(run(document(walls, {current("dom", amperes, on_domain)})), plain);
        }
    }
    SCOPED_TRACE("a Current terminal of 2 A");
    const std::vector<std::string> ground{wall(2, "0.0")};
    const Files plain = run(document(ground, {current("in", 2.0, on_left)}));
    // The nodal field's values, after its "SCALARS" and "LOOKUP_TABLE" lines.
    std::istringstream field(plain.field.substr(plain.field.find("LOOKUP_TABLE")));
    std::string table_line;
    std::getline(field, table_line);
    std::vector<double> h;
    for (double v; field >> v;)
        h.push_back(v);
    EXPECT_EQ(h.size(), 9u * 5u);
    EXPECT_TRUE(std::any_of(h.begin(), h.end(), [](double v) { return v != 0.0; }));
    expect_same(
        run(document(ground, {current("dom", 3.0, on_domain), current("in", 2.0, on_left)})),
        plain);
}
