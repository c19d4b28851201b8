// The problem JSON on the unit square: an "es" problem through the whole
// frame (files in a run folder), an "ms" problem with a nonlinear half,
// and tables of the top-level keys, problem codes, solver and time
// settings, parameters and machine settings.
#include "support/parser_fixtures.h"

#include "yException2D.h"

#include "Fem_Spline.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_SourceList.h"
#include "geo2d_Face.h"
#include "geo2d_Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace parser_fixtures;
using json = nlohmann::json;

namespace {

// Vacuum permittivity in F/m and, below it, vacuum permeability in H/m. The problem files give
// relative values, so an expected absolute value is the relative one times one of these. The
// digits have to agree with the parser's own constants to within kRound, or the material checks
// fail.
constexpr double kEps0 = 8.8541878176e-12;
constexpr double kMu0 = 1.2566370614359e-6;
// EXPECT_NEAR takes an absolute tolerance, so this factor is multiplied by the expected value at
// each use; for a length of 1000 the allowance is 1e-9.
constexpr double kRound = 1e-12; // relative: a product or quotient of two doubles

// Indexes the mesh's linked list of lines by id, so that a check can name a line without relying
// on list order. The pointers are borrowed from the mesh and are valid only while it lives. A
// repeated id would overwrite the earlier line, so the map's size is the number of distinct ids.
std::map<int, const fem2d_Line*> lines_by_id(const Fem2d_Mesh& mesh)
{
    std::map<int, const fem2d_Line*> out;
    for (const fem2d_Line* l = mesh.lines->head; l; l = l->next)
        out[l->id] = l;
    return out;
}

// Names in list order, so that one comparison checks the number, the order and the spelling of the
// parameters together. A null name becomes an empty string, because building a std::string from a
// null pointer is undefined.
std::vector<std::string> parameter_names(const Fem2d_Sys& s)
{
    std::vector<std::string> names;
    for (const fem_Param* p : s.parameters)
        names.push_back(p->name() ? p->name() : "");
    return names;
}

// Every parameter's id is its 1-based position.
void expect_ids_are_positions(const Fem2d_Sys& s)
{
    // References such as {"param": 2} in the problem JSON are ids, so an id that differs from its
    // position would make a lookup by position bind the wrong parameter.
    for (std::size_t i = 0; i < s.parameters.size(); ++i)
        EXPECT_EQ(s.parameters[i]->id, static_cast<int>(i) + 1) << s.parameters[i]->name();
}

} // namespace

// Takes the path through real files: get_input_data receives the folder plus a base name and finds
// the mesh and the problem by adding extensions. The checks then follow the data from mesh counts
// and system settings to boundary conditions, materials and the pointers that bind them to domains
// and lines.
TEST(ParserProblem, ElectrostaticSquareThroughTheRunFolder)
{
    TempDir run;
    // Both files must share the base name "Kor", since that is all the caller passes on.
    run.write("Kor.prbmsh", data_text("square.prbmsh"));
    run.write("Kor.json", data_text("square_es.json"));
    Fem2d_Sys system(0, "Kor");
    system.verbose = false;
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
    // The null last argument means that no problem text is given, so the JSON comes from Kor.json
    // in the folder.
    parser.get_input_data(nullptr, &system, &mesh, (run.path() / "Kor").string().c_str(), nullptr);

    // The three counts fit together by Euler's formula for a triangulated region without holes: 9
    // points - 16 edges + 8 triangles = 1.
    EXPECT_EQ(mesh.points->count, 9);
    EXPECT_EQ(mesh.triangles->count, 8);
    EXPECT_EQ(mesh.edges->count, 16);
    EXPECT_EQ(mesh.unit, 0.001);
    EXPECT_EQ(mesh.unit_name, "mm");
    // A problem in "mm" leaves the coordinates as the mesh file has them, so the right side stays
    // at 1.0 and the mesh is not marked as scaled.
    EXPECT_FALSE(mesh.scaled);
    EXPECT_EQ(mesh.xmax(), 1.0);
    EXPECT_STREQ(system.title, "unit square, two electrodes");
    EXPECT_EQ(std::string(system.mesh_file), (run.path() / "Kor.prbmsh").string());
    EXPECT_EQ(system.problem_type, 0);
    EXPECT_TRUE(system.use_direct_solver);
    EXPECT_EQ(system.solver_method, 0);

    // The assertion stops the test here if the list was not made; the following checks would
    // otherwise dereference null.
    ASSERT_NE(system.bndcd_list, nullptr);
    EXPECT_EQ(system.bndcd_list->num_dirichlet, 2);
    // The list keeps the order of the file: the ground on panel 1 first, then the 10 V electrode
    // on panel 3, then the end. A condition placed on a panel has -1 as its domain reference.
    const fem2d_Dirichlet* ground = system.bndcd_list->dirichlet_head;
    EXPECT_EQ(ground->panel_ref, 1);
    EXPECT_EQ(ground->id, 1);
    EXPECT_EQ(ground->domain_ref, -1);
    EXPECT_STREQ(ground->name(), "ground");
    EXPECT_EQ(ground->next->value(), 10.0);
    EXPECT_EQ(ground->next->panel_ref, 3);
    EXPECT_EQ(ground->next->next, nullptr);

    ASSERT_NE(system.material_list, nullptr);
    // The file's relative permittivity of 4 is stored as an absolute value, 4 * 8.854e-12 =
    // 3.54e-11 F/m.
    EXPECT_NEAR(system.material_list->head->epsilon, 4.0 * kEps0, 4.0 * kEps0 * kRound);
    // Domains hold a pointer to the material in the system's list and not a copy, so the addresses
    // themselves are compared.
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        EXPECT_EQ(d->material, system.material_list->head);
    EXPECT_TRUE(mesh.domains->tail->force_computation());

    const auto lines = lines_by_id(mesh);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.at(1)->dirichlet, ground);
    EXPECT_EQ(lines.at(3)->dirichlet, ground->next);
    EXPECT_EQ(lines.at(2)->dirichlet, nullptr);
    EXPECT_NEAR(lines.at(4)->length, 1.0, 1e-15);
}

// Covers what the electrostatic square does not: an iterative solver, and a second material whose
// permeability comes from a B-H curve, so that one of the two domains is nonlinear.
TEST(ParserProblem, MagnetostaticSquareWithANonlinearHalf)
{
    Problem p;
    p.read(data_json("square_ms.json"));
    const Fem2d_Sys& s = *p.system;
    EXPECT_EQ(s.problem_type, 2);
    EXPECT_FALSE(s.inplane_e);
    // Method 2 together with use_direct_solver false is "gmres", as the table in SolverSettings
    // shows; 50 is then its restart length.
    EXPECT_EQ(s.solver_method, 2);
    EXPECT_EQ(s.krylov_dimension, 50);
    EXPECT_EQ(s.max_iterations, 10000);
    const fem_Material* air = s.material_list->head;
    const fem_Material* iron = air->next;
    EXPECT_FALSE(air->is_bhnonlinear());
    // The curve checks below need both the nonlinear flag and the spline, so these two are
    // assertions and end the test when they fail.
    ASSERT_TRUE(iron->is_bhnonlinear());
    EXPECT_EQ(iron->bh_count, 4);
    ASSERT_NE(iron->BH_spline(0), nullptr);
    // Without "initial": mu_r = 1 / nu(0) / mu0, nu(0) = H1 / B1 = 200 at the first knot.
    const double nu0 = 100.0 / 0.5;
    // The parser stores mu itself and not mu_r, so mu0 cancels: mu = mu_r * mu0 = 1 / nu(0) = 1 /
    // 200 = 0.005.
    EXPECT_NEAR(iron->mu, 1.0 / nu0, 1.0 / nu0 * kRound);
    double nu = 0.0, slope = 0.0;
    // The spline gives the reluctivity nu = H / B as a function of B, along with its slope. At B =
    // 0.9 the expected value is 200 / 0.9 = 222.2. The tolerance is wider than kRound because the
    // value comes out of an interpolation and not a single product.
    iron->BH_spline(0)->interpolation(0.9, &nu, &slope);
    EXPECT_NEAR(nu, 200.0 / 0.9, 200.0 / 0.9 * 1e-9); // a knot: the spline passes through it
    const fem2d_Domain* left = p.mesh.domains->head;
    const fem2d_Domain* right = left->next;
    // Nonlinearity reaches the domain through its material, so the air half must stay linear
    // although the same problem holds iron.
    EXPECT_FALSE(left->is_nonlinear());
    EXPECT_TRUE(right->is_nonlinear());
    EXPECT_EQ(right->num_triangles, 4);
}

// Geometry faces carry tags one higher than the domain ids, so domain 1 looks for tag 2 and domain
// 2 for tag 3. A tag that the model lacks leaves the face pointer null and does not stop the
// reading.
TEST(ParserProblem, DomainsFindTheirGeometryFaceByIdPlusOne)
{
    Problem p;
    geo2d_Model model;
    auto* face = new geo2d_Face; // tag 2: the face of domain 1
    face->tag = 2;
    model.add_face(face);
    // The geometry has to be set before read(), because the domains look up their faces while the
    // problem is being read.
    p.parser.geometry = &model;
    p.read(data_json("square_es.json"));
    const fem2d_Domain* left = p.mesh.domains->head; // id 1
    const fem2d_Domain* right = left->next;          // id 2: tag 3 is absent
    EXPECT_EQ(left->face, face);
    EXPECT_EQ(right->face, nullptr);
}

// With "initial" present the start of the curve is not used: mu becomes 500 * mu0, about 6.28e-4,
// where the same curve alone gives 1 / 200 = 5e-3. The two values are far enough apart to show
// which one was taken.
TEST(ParserProblem, InitialPermeabilityWinsOverTheCurve)
{
    Problem p;
    json problem = data_json("square_ms.json");
    problem["Material"]["items"][1]["mu_r"]["bh_curve"]["initial"] = 500;
    p.read(problem);
    EXPECT_NEAR(p.system->material_list->head->next->mu, 500 * kMu0, 500 * kMu0 * kRound);
}

// Runs one mesh through each combination of unit, version and mode. The mesh file is in
// millimetres, so a scaled coordinate is 1 * 0.001 / scale: "cm" gives 0.001 / 0.01 = 0.1, "um"
// gives 1000 and "km" 1e-6. Version "v1.0" and mode 2 switch the scaling off and leave xmax at
// 1.0, while the unit itself is still recorded.
TEST(ParserProblem, UnitsVersionsAndModes)
{
    struct Case {
        const char* unit;
        const char* version; // null: no "version"
        int mode;            // 0: no "mode"
        double scale;        // metres per model unit
        bool scaled;
        double xmax;
    };
    const Case cases[] = {
        {"mm", "v1.1", 0, 0.001, false, 1.0},  {"mm2", "v1.1", 0, 0.001, false, 1.0},
        {"m", "v1.1", 0, 1.0, true, 0.001},    {"cm", "v1.1", 0, 0.01, true, 0.1},
        {"um", "v1.1", 0, 1e-6, true, 1000.0}, {"m", "v1.0", 0, 1.0, false, 1.0},
        {"m", "v1.1", 2, 1.0, false, 1.0},     {"m", "v1.1", 1, 1.0, true, 0.001},
        {"m", nullptr, 0, 1.0, true, 0.001},   {"km", "v9", 0, 1000.0, true, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.unit << " " << (c.version ? c.version : "-") << " mode " << c.mode);
        Problem p;
        json problem = data_json("square_es.json");
        problem["Unit"] = c.unit;
        // The data file may carry a "version" of its own, so a case without one has to erase the
        // key and not merely leave it alone.
        if (c.version)
            problem["version"] = c.version;
        else
            problem.erase("version");
        if (c.mode)
            problem["mode"] = c.mode;
        p.read(problem);
        EXPECT_EQ(p.mesh.unit, c.scale);
        EXPECT_EQ(p.mesh.scaled, c.scaled);
        EXPECT_NEAR(p.mesh.xmax(), c.xmax, c.xmax * kRound);
        // This flag follows the mode alone. A "v1.0" problem therefore keeps it true although its
        // mesh is not scaled; mesh.scaled tells what really happened.
        EXPECT_EQ(p.system->scale_mesh, c.mode != 2);
        // Only the text "v1.0" gives 1.0. A missing version and an unknown one such as "v9" are
        // both taken as 1.03.
        EXPECT_EQ(p.system->input_version,
                  c.version && std::string(c.version) == "v1.0" ? 1.0 : 1.03);
    }
    // A text that names no unit is refused, not read as metres.
    for (const char* unit : {"inch", "MM", "metre", "", "m "}) {
        SCOPED_TRACE(unit);
        Problem p;
        json problem = data_json("square_es.json");
        problem["Unit"] = unit;
        try {
            p.read(problem);
            // ADD_FAILURE records the missing exception and lets the loop go on to the remaining
            // texts, where FAIL would leave the whole test.
            ADD_FAILURE() << "read";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 3);
            EXPECT_EQ(e.code, 1050046);
            EXPECT_EQ(e.message, "the \"Unit\" \"" + std::string(unit) +
                                     "\" is no length unit: use \"m\", \"km\", \"cm\", "
                                     "\"mm\" or \"um\"");
        }
    }
}

// Maps each accepted code to its type number. Some codes share one, such as "qms" and "qmsx" with
// 3. Codes have to match in full: "qes2" is refused although it begins with the accepted "qes".
TEST(ParserProblem, ProblemCodes)
{
    const std::pair<const char*, int> accepted[] = {
        {"es", 0},   {"esx", 0},  {"sc", 1},    {"ms", 2},    {"msx", 2},  {"qms", 3},
        {"qmsx", 3}, {"qmst", 4}, {"qes", 5},   {"qest", 6},  {"fcc", 9},  {"mvmd", 10},
        {"hcs", 11}, {"hct", 12}, {"elst", 15}, {"fvbr", 16}, {"eldt", 17}};
    // One parser and one system serve all the codes, so each call must overwrite the type left by
    // the one before.
    fem2d_Parser parser;
    Fem2d_Sys s(0, "codes");
    for (const auto& [code, type] : accepted) {
        SCOPED_TRACE(code);
        parser.identify_problem_type(&s, code);
        EXPECT_EQ(s.problem_type, type);
    }
    for (const char* refused : {"m", "qes2", "mp-ms", ""}) {
        SCOPED_TRACE(refused);
        try {
            parser.identify_problem_type(&s, refused);
            FAIL();
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 5);
            EXPECT_EQ(e.message, "Error:Problem type " + std::string(refused) + " not supported!");
        }
    }
}

// The defaults depend on the solver's kind. An iterative solver starts from 10000 iterations,
// restart 200 and tolerance 1e-12; a direct or unknown one keeps 1000, 1 and 1e-15. The keys given
// then replace single values, and the restart is taken over for "gmres" but not for "bicgstab".
TEST(ParserProblem, SolverSettings)
{
    struct Case {
        const char* name;
        json solver;
        // The method number has a meaning only together with this flag: 1 is "ssorcg" when it is
        // false and "pardiso" when it is true.
        bool direct;
        int method, iterations, restart;
        double tolerance;
    };
    const Case cases[] = {
        {"iterative alone", {{"type", "iterative"}}, false, 1, 10000, 200, 1e-12},
        {"gmres",
         {{"type", "iterative"},
          {"iterative", {{"type", "gmres"}, {"gmres_restart", 50}, {"max_iter", 9}}}},
         false,
         2,
         9,
         50,
         1e-12},
        {"bicgstab ignores the restart",
         {{"type", "iterative"},
          {"iterative", {{"type", "bicgstab"}, {"gmres_restart", 50}, {"tolerance", 1e-9}}}},
         false,
         3,
         10000,
         200,
         1e-9},
        {"dpcg",
         {{"type", "iterative"}, {"iterative", {{"type", "dpcg"}}}},
         false,
         0,
         10000,
         200,
         1e-12},
        {"ssorcg",
         {{"type", "iterative"}, {"iterative", {{"type", "ssorcg"}}}},
         false,
         1,
         10000,
         200,
         1e-12},
        {"mumps", {{"type", "direct"}, {"direct", {{"type", "mumps"}}}}, true, 0, 1000, 1, 1e-15},
        {"pardiso",
         {{"type", "direct"}, {"direct", {{"type", "pardiso"}}}},
         true,
         1,
         1000,
         1,
         1e-15},
        {"superlu",
         {{"type", "direct"}, {"direct", {{"type", "superlu"}}}},
         true,
         0,
         1000,
         1,
         1e-15},
        {"neither", {{"type", "other"}}, false, 0, 1000, 1, 1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        json problem = data_json("square_es.json");
        // The whole "Solver" object is replaced, so no setting of the data file can hide a
        // default.
        problem["es"]["Problem Description"]["Solver"] = c.solver;
        p.read(problem);
        EXPECT_EQ(p.system->use_direct_solver, c.direct);
        EXPECT_EQ(p.system->solver_method, c.method);
        EXPECT_EQ(p.system->max_iterations, c.iterations);
        EXPECT_EQ(p.system->krylov_dimension, c.restart);
        // Exact comparison is right here, since the tolerance is copied from the JSON or a default
        // without arithmetic.
        EXPECT_EQ(p.system->tolerance, c.tolerance);
    }
}

// Covers the formulation keys on a magnetic problem. The presence of "inplaneE" selects
// formulation 1 even when its value is false; the value itself goes to inplane_e.
TEST(ParserProblem, FormulationSettings)
{
    Problem p;
    json problem = data_json("square_ms.json");
    problem["ms"]["Problem Description"]["Formulation"] = {{"type", "primal"},
                                                           {"inplaneE", false},
                                                           {"axisymmetric", true},
                                                           {"symmetry_axis_coor", {1, 2, 3, 4}}};
    p.read(problem);
    EXPECT_EQ(p.system->formulation, 1); // "inplaneE" on a magnetic problem
    EXPECT_FALSE(p.system->inplane_e);
    EXPECT_TRUE(p.system->axisymmetric);
    EXPECT_EQ(p.system->symmetry_axis[3], 4.0);
    // No "plane strain" key is given, so the default, plane stress, stays in force.
    EXPECT_TRUE(p.system->plane_stress);
}

// Plane strain is handled by converting the elastic constants and then using the plane-stress
// equations: E becomes E / (1 - nu^2) = 200e9 / 0.91 = 2.198e11, and nu becomes nu / (1 - nu) =
// 0.3 / 0.7 = 0.4286. Code that reads the material afterwards sees the converted values and not
// those of the file.
TEST(ParserProblem, PlaneStrainConvertsTheMaterials)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["Material"]["items"][0]["YoungsModulus"] = 200e9;
    problem["Material"]["items"][0]["PoissonsRatio"] = 0.3;
    problem["es"]["Problem Description"]["Formulation"] = {{"plane strain", true}};
    p.read(problem);
    const fem_Material* m = p.system->material_list->head;
    EXPECT_NEAR(m->get_youngs_modulus(), 200e9 / (1 - 0.09), 200e9 * kRound);
    EXPECT_NEAR(m->get_poissons_ratio(), 0.3 / 0.7, kRound);
    EXPECT_FALSE(p.system->plane_stress);

    Problem q;
    // A ratio of 1 makes both denominators, 1 - nu^2 and 1 - nu, zero, so the conversion must
    // refuse it. The JSON still holds the modulus and the plane strain setting from above.
    problem["Material"]["items"][0]["PoissonsRatio"] = 1.0;
    try {
        q.read(problem);
        FAIL();
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 1010001);
    }
}

// Time stepping becomes a parameter named "time" that is swept like the others. Its samples
// include the start, so there is one more sample than steps: dt = 0.001 with 100 steps gives 101
// samples up to 0.1, and the points 0, 0.5 and 2 give 3 samples and 2 steps.
TEST(ParserProblem, TimeParameters)
{
    struct Case {
        const char* name;
        json time;
        int steps;
        double max;
        int samples;
    };
    const Case cases[] = {
        {"dt and steps", {{"apply", true}, {"dt", 0.001}, {"steps", 100}}, 100, 0.1, 101},
        {"time points", {{"apply", true}, {"dt", {0, 0.5, 2}}}, 2, 2.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        json problem = data_json("square_es.json");
        problem["es"]["Problem Description"]["Solver"]["time"] = c.time;
        p.read(problem);
        const Fem2d_Sys& s = *p.system;
        EXPECT_TRUE(s.sys_flags[0]);
        EXPECT_EQ(s.num_time_steps, c.steps);
        ASSERT_EQ(parameter_names(s), (std::vector<std::string>{"time"}));
        const fem_Param* t = s.parameters[0];
        EXPECT_EQ(t->num_samples(), c.samples);
        EXPECT_NEAR(t->sample(c.samples - 1), c.max, c.max * kRound);
        // The parameter writes through this pointer, so it must aim at the current_time of this
        // very system.
        EXPECT_EQ(t->value_ptr, &s.current_time);
        EXPECT_TRUE(t->is_bound);
        EXPECT_TRUE(s.parameter_bound);
    }
    // Neither form defines an end: a list without points has no samples, and a single dt without
    // "steps" has no count. The check leaves the kind of exception open.
    for (const json& refused :
         {json{{"apply", true}, {"dt", json::array()}}, json{{"apply", true}, {"dt", 0.1}}}) {
        SCOPED_TRACE(refused.dump());
        Problem p;
        json problem = data_json("square_es.json");
        problem["es"]["Problem Description"]["Solver"]["time"] = refused;
        EXPECT_ANY_THROW(p.read(problem));
    }
}

// Dropping items while the JSON still refers to the old ids is the risky part: the reference has
// to be translated to the new position before it is bound.
TEST(ParserProblem, ParametersKeepIdsEqualToPositions)
{
    // Items "angle" (id 2) and "time" (id 3) are dropped; "width" (id 4)
    // moves to position 2, and the "Frequency" reference to it follows.
    Problem p;
    json problem = data_json("square_es.json");
    // Builds one parameter item. The library reads a brace list of pairs that begin with strings
    // as an object, while {lo, hi} holds numbers and becomes an array.
    const auto item = [](int id, const char* name, double lo, double hi, int n) {
        return json{{"id", id},
                    {"name", name},
                    {"range", {lo, hi}},
                    {"num_samples", n},
                    {"sampling_type", "equal-spaced"}};
    };
    problem["Parametric"] = {{"num", 4},
                             {"items",
                              {item(1, "current", 1, 2, 2), item(2, "angle", 0, 90, 4),
                               item(3, "time", 0, 1, 2), item(4, "width", 10, 30, 3)}}};
    problem["Frequency"] = {{"param", 4}};
    problem["es"]["Problem Description"]["Solver"]["time"] = {
        {"apply", true}, {"dt", 0.5}, {"steps", 2}};
    p.read(problem);
    const Fem2d_Sys& s = *p.system;
    EXPECT_EQ(parameter_names(s), (std::vector<std::string>{"current", "width", "time"}));
    expect_ids_are_positions(s);
    // The time parameter made from the solver settings is not counted here, so this is 2 although
    // the list holds 3.
    EXPECT_EQ(s.num_parameters, 2);
    // Binding also sets the target to the first sample: "width" runs from 10 to 30, so the
    // frequency starts at 10.
    EXPECT_EQ(s.frequency, 10.0);
    EXPECT_EQ(s.parameters[1]->value_ptr, &s.frequency);
    EXPECT_FALSE(s.parameters[0]->is_bound);
    EXPECT_FALSE(s.pod);
}

// A reference to an id that no parameter has is not an error; the frequency simply stays at 0.
TEST(ParserProblem, FrequencyOfAMissingParameterBindsNothing)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["Frequency"] = {{"param", 7}};
    p.read(problem);
    EXPECT_EQ(p.system->frequency, 0.0);
}

// Each section turns whatever goes wrong inside it into a yException2D of type 3 with the
// section's own code, so a caller can tell which section failed whether the cause was a JSON
// error, a bad count or a range check.
TEST(ParserProblem, SectionErrorsAreWrapped)
{
    struct Case {
        const char* name;
        const char* path; // JSON pointer of the value replaced
        json value;
        int code;
    };
    const Case cases[] = {
        {"domain without id", "/Domain/items/0/id", nullptr, 1050041},
        {"domains fewer than num", "/Domain/num", 3, 1050041},
        {"a count beyond int (found by fuzzing)", "/Domain/num", 1e128, 1050041},
        {"an id beyond int", "/Domain/items/0/id", 4294967296LL, 1050041},
        {"material name a number", "/Material/items/0/name", 5, 1050042},
        {"material num 0", "/Material/num", 0, 1050042},
        {"B-H arrays shorter than num", "/Material/items/0/mu_r",
         json{{"bh_curve", {{"num", 4}, {"H", {0, 1}}, {"B", {0, 1}}}}}, 1050042},
        {"parametric without items", "/Parametric", json{{"num", 1}}, 1050040},
        {"motion without moving domains", "/Motion",
         json{{"num", 1},
              {"items",
               {{{"id", 0},
                 {"num_mov_domains", 0},
                 {"mov_domains", json::array()},
                 {"type", "rotation"}}}}},
         1050032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        json problem = data_json("square_es.json");
        // A null value marks the case that removes a key instead of replacing it. The erased key
        // is always "id", so another removal case would need this branch extended.
        if (c.value.is_null())
            problem.at(json::json_pointer(c.path).parent_pointer()).erase("id");
        else
            problem[json::json_pointer(c.path)] = c.value;
        try {
            p.read(problem);
            FAIL();
        } catch (const yException2D& e) {
            // The motion case lists 1050032, but the code that reaches the caller is 1050043; the
            // other cases are compared as listed.
            EXPECT_EQ(e.code, c.code == 1050032 ? 1050043 : c.code) << e.message;
            EXPECT_EQ(e.type, 3);
        }
    }
}

// A source value of the kind "expression" is compiled as the problem is
// read: one that does not compile stops the reading with its item and text.
TEST(ParserProblem, SourceExpressionsCompileAsTheyAreRead)
{
    // Wraps an expression text in a complete source section: one charge density named "q" on
    // domain 1. The name matters because the error message has to quote it.
    const auto charge = [](const char* text) {
        return json{{"num", 1},
                    {"items",
                     {{{"ChargeDensity",
                        {{"name", "q"},
                         {"geo_type", "d"},
                         {"geo_id", {1}},
                         {"v_type", "expression"},
                         {"value", text}}}}}}};
    };
    {
        Problem p;
        json problem = data_json("square_es.json");
        // Uses the names the compiler must know: the time t, the coordinates x and y, the constant
        // pi and a function.
        problem["es"]["Source"] = charge("1e-9*sin(2*pi*t)*x*y");
        p.read(problem);
        ASSERT_NE(p.system->source_list, nullptr);
        EXPECT_EQ(p.system->source_list->sources.size(), 1u);
    }
    // Three ways to fail: an unknown word, an expression that breaks off after an operator, and an
    // unknown name inside an otherwise valid product.
    for (const char* text : {"ten", "1e-9*(x+", "1e-9*theta"}) {
        SCOPED_TRACE(text);
        Problem p;
        json problem = data_json("square_es.json");
        problem["es"]["Source"] = charge(text);
        try {
            p.read(problem);
            ADD_FAILURE() << "read";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 1050045) << e.message;
            EXPECT_NE(e.message.find("source item 0 (\"q\")"), std::string::npos) << e.message;
            EXPECT_NE(e.message.find(text), std::string::npos) << e.message;
        }
    }
}

// These keys are fetched outside the sections' wrapping, so the JSON library's own out_of_range
// arrives unchanged. A "Material" section that is present but malformed gives a yException2D
// instead.
TEST(ParserProblem, MissingRequiredKeysReachTheCaller)
{
    for (const char* key : {"title", "Unit", "ProblemType", "Material"}) {
        SCOPED_TRACE(key);
        Problem p;
        json problem = data_json("square_es.json");
        problem.erase(key);
        EXPECT_THROW(p.read(problem), json::out_of_range);
    }
}

// Settings are looked up under the problem's own code, so the "es" section is copied to "qms". The
// reading then gets as far as the check on eddy domains, which fails because no domain is marked.
TEST(ParserProblem, EddyCurrentProblemNeedsAnEddyDomain)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["ProblemType"] = "qms";
    problem["Frequency"] = 50;
    problem["qms"] = problem["es"];
    try {
        p.read(problem);
        FAIL();
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050029);
        EXPECT_EQ(e.message, "Eddy current domains need to be specified in Specific Setting! ");
    }
}

// Speed n and frequency f are tied by f = n * pole pairs / 60. Mode 1 derives f = 3000 * 4 / 60 =
// 200, mode 2 derives n = 50 * 60 / 4 = 750, and mode 4 takes "LdLq_speed" for f and makes the run
// transient. In these modes the time step is a hundredth of a period: 1 / 200 / 100 = 5e-5. Mode 3
// derives nothing and its time step stays 0.
TEST(ParserProblem, MachineSettingsAndDriveModes)
{
    struct Case {
        const char* name;
        json optimization;
        double frequency, speed, time_step;
        bool transient;
        int cal_method;
    };
    const json global = {{"motor_length", 0.1},
                         {"pole_pair_number", 4},
                         {"sector_number", 2},
                         {"winding_resistance", 0.02},
                         {"half_turn_length", 0.2}};
    const auto working = [](double mode, double speed, double frequency) {
        return json{{"Drive_mode", mode},    {"Target_torque", 10},
                    {"Target_speed", speed}, {"Target_current", 100},
                    {"Target_thet", 30},     {"Target_frequency", frequency}};
    };
    const json map = {{"E0_speed", 1000}, {"LdLq_speed", 3000}, {"flux_d0_I_num", 2},
                      {"I_down", 0},      {"I_up", 10},         {"I_num", 3}};
    const Case cases[] = {
        {"speed given",
         {{"Global parameter", global}, {"working condition", working(1, 3000, 0)}},
         200,
         3000,
         5e-5,
         false,
         1},
        {"frequency given",
         {{"Global parameter", global}, {"working condition", working(2, 0, 50)}},
         50,
         750,
         2e-4,
         false,
         1},
        {"map speed",
         {{"Global parameter", global},
          {"working condition", working(4, 0, 0)},
          {"Map parameter", map}},
         200,
         0,
         5e-5,
         true,
         1},
        {"other mode derives nothing",
         {{"Global parameter", global}, {"working condition", working(3, 10, 7)}},
         7,
         10,
         0,
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        json problem = data_json("square_es.json");
        problem["Motor_optimization"] = c.optimization;
        problem["nr_sym"] = 6;
        p.read(problem);
        const Fem2d_Sys& s = *p.system;
        EXPECT_TRUE(s.motor_optimization);
        EXPECT_NEAR(s.frequency, c.frequency, 1e-9);
        EXPECT_NEAR(s.target_speed, c.speed, 1e-9);
        EXPECT_NEAR(s.time_step, c.time_step, 1e-15);
        EXPECT_EQ(s.sys_flags[0], c.transient);
        EXPECT_EQ(s.cal_method, c.cal_method);
        EXPECT_EQ(s.pole_pairs, 4);
        EXPECT_EQ(s.sector_number, 2); // "Global parameter" is read after "nr_sym"
        EXPECT_EQ(s.thickness, 0.1);
    }
}

// The angle keys accept a number or a parameter reference. "edelta" is stored as given, while
// "eangle" is bound to parameter 1 and takes its first sample, 0.
TEST(ParserProblem, MotorAnglesLauncherAndPostprocessing)
{
    Problem p;
    json problem = data_json("square_es.json");
    problem["Parametric"] = {{"num", 1},
                             {"items",
                              {{{"id", 1},
                                {"name", "beta"},
                                {"range", {0, 60}},
                                {"num_samples", 3},
                                {"sampling_type", "equal-spaced"}}}}};
    problem["motor"] = {{"eangle", {{"param", 1}}}, {"edelta", 15}};
    problem["thickness"] = 0.05;
    problem["write_nlmat"] = true;
    // An empty object is enough: the presence of the key sets the flag.
    problem["launcher"] = json::object();
    problem["postprocessing"] = {{"force", true}};
    p.read(problem);
    const Fem2d_Sys& s = *p.system;
    EXPECT_TRUE(s.is_motor);
    EXPECT_EQ(s.eangle, 0.0);
    EXPECT_EQ(s.parameters[0]->value_ptr, &s.eangle);
    EXPECT_EQ(s.edelta, 15.0);
    EXPECT_EQ(s.thickness, 0.05);
    EXPECT_TRUE(s.write_nlmat);
    EXPECT_TRUE(s.launcher);
    ASSERT_TRUE(s.has_postprocessing);
    EXPECT_EQ((*s.postprocessing)["force"], true);
}

// Two fallbacks in one run: the mesh comes from the .unv file because the folder has no .prbmsh,
// and the problem comes from the text argument because it has no Kor.json.
TEST(ParserProblem, UnvMeshWhenThereIsNoPrbmshAndTheProblemAsText)
{
    TempDir run;
    run.write("Kor.unv", data_text("minimal.unv"));
    Fem2d_Sys system(0, "Kor");
    system.verbose = false;
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
    // The file's one line is reference 3, the electrode's; the ground has none.
    json problem = data_json("square_es.json");
    problem["es"]["Boundary Condition"] = {
        {"num", 1}, {"items", {problem["es"]["Boundary Condition"]["items"][1]}}};
    const std::string text = problem.dump();
    parser.get_input_data(nullptr, &system, &mesh, (run.path() / "Kor").string().c_str(),
                          text.c_str());
    EXPECT_EQ(mesh.points->count, 4);
    EXPECT_EQ(mesh.edges->count, 5);
    // The recorded name still ends in .prbmsh although the .unv file was read, so mesh_file does
    // not tell which file supplied the mesh.
    EXPECT_EQ(std::string(system.mesh_file), (run.path() / "Kor.prbmsh").string());
    EXPECT_EQ(system.problem_type, 0);
    EXPECT_EQ(mesh.domains->count, 2);
}

// The text "{}" lacks the required keys, which would raise json::out_of_range. A yException2D
// therefore also shows that the missing mesh is noticed before the problem is read.
TEST(ParserProblem, NoMeshFileStopsTheRun)
{
    TempDir run;
    Fem2d_Sys system(0, "Kor");
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
    EXPECT_THROW(
        parser.get_input_data(nullptr, &system, &mesh, (run.path() / "Kor").string().c_str(), "{}"),
        yException2D);
}
