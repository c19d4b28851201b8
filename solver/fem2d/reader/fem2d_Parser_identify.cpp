// Problem identification: problem codes to problem types, the formulation,
// linear-solver, frequency and time settings of a problem object with its
// generated "time" parameter, the problem object's sections, and the
// coupling number of a two-part coupled problem.
#include "fem2d_Parser.h"

#include "Fem2d_Sys.h"
#include "yException2D.h"
#include "yException2D_Parse.h"

#include "fem2d_Coupling.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_IterativeSettings.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"

#include "parser_steps.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

using planix_reader::json;

namespace {

struct CodeRow {
    const char* text;
    std::size_t compared; // leading characters compared; 0: the whole text
    int problem_type;
};
// First match decides; "qmst" is tested inside the "qms" row.
constexpr CodeRow kCodes[] = {{"es", 2, 0},   {"sc", 2, 1},   {"ms", 2, 2},    {"qms", 3, 3},
                              {"qes", 0, 5},  {"qest", 0, 6}, {"fcc", 3, 9},   {"mvmd", 4, 10},
                              {"hcs", 3, 11}, {"hct", 3, 12}, {"elst", 4, 15}, {"fvbr", 4, 16},
                              {"eldt", 4, 17}};

struct CouplingRow {
    int first, second, number;
};
constexpr CouplingRow kCouplings[] = {{3, 11, 2}, {3, 12, 2}, {2, 11, 2}, {4, 11, 2}, {1, 11, 3},
                                      {5, 11, 3}, {3, 16, 4}, {3, 17, 4}, {2, 15, 4}};

struct MethodRow {
    const char* text;
    std::size_t compared;
    int method;
};
constexpr MethodRow kIterative[] = {
    {"dpcg", 4, 0}, {"ssorcg", 6, 1}, {"gmres", 5, 2}, {"bicgstab", 8, 3}};
constexpr MethodRow kDirect[] = {{"mumps", 4, 0}, {"pardiso", 7, 1}};

constexpr const char* kUnsupportedLine = "\tError:Problem type %s not supported !\n";
constexpr const char* kUnsupported = "Error:Problem type %s not supported!";
constexpr int kUnsupportedType = 11;
constexpr int kUnsupportedCode = 5;
constexpr const char* kPoissonRatio = "Invalid poissons ratio of material.";
constexpr int kPoissonCode = 1010001;
constexpr int kTimeErrorType = 3;
constexpr int kTimeErrorCode = 1050044;

bool matches(const std::string& code, const char* text, std::size_t compared)
{
    return compared == 0 ? code == text : code.compare(0, compared, text, compared) == 0;
}

int method_of(const std::string& type, const MethodRow* rows, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (matches(type, rows[i].text, rows[i].compared))
            return rows[i].method;
    return 0;
}

bool magnetic(int problem_type)
{
    return problem_type == 2 || problem_type == 3 || problem_type == 4;
}

// E' = E / (1 - nu^2), nu' = nu / (1 - nu) for every material of the list.
void convert_to_plane_strain(fem_MaterialList* materials)
{
    if (!materials)
        return;
    for (fem_Material* m = materials->head; m; m = m->next) {
        const double e = m->get_youngs_modulus();
        const double nu = m->get_poissons_ratio();
        if (nu + 1.0 == 0.0 || nu - 1.0 == 0.0)
            throw yException2D_Parse(kPoissonCode, kPoissonRatio);
        m->set_youngs_modulus(e / (1.0 - nu * nu));
        m->set_poissons_ratio(nu / (1.0 - nu));
    }
}

void read_formulation(Fem2d_Sys* target, fem_MaterialList* own_materials, const json& f)
{
    if (f.contains("type")) {
        const std::string type = f["type"].get<std::string>();
        if (type == "primal")
            target->formulation = 0;
        else if (type == "dual")
            target->formulation = 1;
        else if (type == "both")
            target->formulation = 2;
    }
    if (f.contains("axisymmetric")) {
        target->axisymmetric = f["axisymmetric"].get<bool>();
        if (f.contains("symmetry_axis_coor")) {
            const json& axis = f["symmetry_axis_coor"];
            for (int i = 0; i < 4; ++i)
                target->symmetry_axis[i] = axis.at(i).get<double>();
        }
    }
    if (magnetic(target->problem_type))
        target->inplane_e = false;
    if (f.contains("inplaneE")) {
        target->inplane_e = f["inplaneE"].get<bool>();
        if (magnetic(target->problem_type))
            target->formulation = 1;
    }
    target->plane_stress = true;
    if (f.contains("plane strain")) {
        target->plane_strain = f["plane strain"].get<bool>();
        if (target->plane_strain) {
            target->plane_stress = false;
            convert_to_plane_strain(own_materials);
        }
    }
}

void read_solver(Fem2d_Sys* target, const json& solver)
{
    const std::string type = solver.at("type").get<std::string>();
    if (type.compare(0, 9, "iterative") == 0) {
        fem_set_iterative_defaults(*target);
        if (solver.contains("iterative")) {
            const json& it = solver["iterative"];
            if (it.contains("type"))
                target->solver_method =
                    method_of(it["type"].get<std::string>(), kIterative, std::size(kIterative));
            if (it.contains("max_iter"))
                target->max_iterations = it["max_iter"].get<planix_reader::Int>();
            if (it.contains("tolerance"))
                target->tolerance = it["tolerance"].get<double>();
            if (it.contains("gmres_restart") && target->solver_method == 2)
                target->krylov_dimension = it["gmres_restart"].get<planix_reader::Int>();
        }
    } else if (type.compare(0, 6, "direct") == 0) {
        target->use_direct_solver = true;
        target->solver_method = 0;
        if (solver.contains("direct") && solver["direct"].contains("type"))
            target->solver_method =
                method_of(solver["direct"]["type"].get<std::string>(), kDirect, std::size(kDirect));
    }
}

// The time axis of a time-dependent problem and its "time" parameter.
void read_time(Fem2d_Sys* target, const json& time)
{
    const json& dt = time.at("dt");
    if (dt.is_array()) {
        const std::size_t n = dt.size();
        if (n == 0)
            throw yException2D(kTimeErrorType, kTimeErrorCode, "%s",
                               "\"dt\" is an empty list of time points");
        if (n > static_cast<std::size_t>(planix_reader::kMaxSamples))
            throw yException2D(kTimeErrorType, kTimeErrorCode, "\"dt\" lists %zu time points", n);
        std::vector<double> points(n);
        for (std::size_t i = 0; i < n; ++i)
            points[i] = dt[i].get<double>();
        delete[] target->time_points;
        target->time_points = new double[n];
        std::copy(points.begin(), points.end(), target->time_points);
        target->num_time_steps = static_cast<int>(n) - 1;
    } else {
        target->time_step = dt.get<double>();
        target->num_time_steps = time.at("steps").get<planix_reader::Int>();
        if (target->num_time_steps < 0 || target->num_time_steps >= planix_reader::kMaxSamples)
            throw yException2D(kTimeErrorType, kTimeErrorCode, "\"steps\" %d lies outside 0 to %d",
                               target->num_time_steps, planix_reader::kMaxSamples - 1);
    }
    const fem2d_Motion* motion = planix_reader::first_motion(target);
    if (motion && motion->is_fixed_step)
        return;
    auto* p = new fem_Param();
    p->id = static_cast<int>(target->parameters.size()) + 1;
    p->set_name("time");
    const int n = target->num_time_steps;
    if (dt.is_array()) {
        p->set_min(target->time_points[0]);
        p->set_max(target->time_points[n]);
        p->set_num_samples(n + 1);
        p->sampling("table", target->time_points, n + 1);
    } else {
        p->set_min(0.0);
        p->set_max(target->time_step * n);
        p->set_num_samples(n + 1);
        p->sampling("equal-spaced", nullptr, n + 1);
    }
    target->parameters.push_back(p);
    p->is_bound = true;
    p->value_ptr = &target->current_time;
    target->parameter_bound = true;
}

} // namespace

void fem2d_Parser::identify_problem_type(Fem2d_Sys* target, std::string code)
{
    for (const CodeRow& row : kCodes) {
        if (!matches(code, row.text, row.compared))
            continue;
        target->problem_type = row.problem_type;
        if (row.problem_type == 3 && matches(code, "qmst", 4))
            target->problem_type = 4;
        return;
    }
    std::printf(kUnsupportedLine, code.c_str());
    throw yException2D(kUnsupportedType, kUnsupportedCode, kUnsupported, code.c_str());
}

void fem2d_Parser::identify_problem(Fem2d_Sys* target, nlohmann::json problem)
{
    auto* solutions = new fem2d_SolutionList();
    solutions->first = solutions->last = new fem2d_Solution();
    solutions->num_solutions = 1;
    delete target->solution_list;
    target->solution_list = solutions;

    const json& description = problem.at("Problem Description");
    if (description.contains("Formulation")) {
        read_formulation(target, system ? system->material_list : nullptr,
                         description["Formulation"]);
    } else {
        target->formulation = 0;
        if (magnetic(target->problem_type))
            target->inplane_e = false;
    }
    const json& solver = description.at("Solver");
    read_solver(target, solver);
    if (solver.contains("Frequency"))
        planix_reader::read_bound_value(target, solver["Frequency"], target->frequency,
                                        parameter_ids_);
    if (solver.contains("time"))
        target->sys_flags[0] = solver["time"].at("apply").get<bool>();
    if (target->sys_flags[0])
        read_time(target, solver.at("time"));

    if (problem.contains("Boundary Condition"))
        read_bndcds_json(target, problem["Boundary Condition"]);
    if (problem.contains("InitialValueList"))
        read_initial_json(target, problem["InitialValueList"]);
    if (problem.contains("Source"))
        read_sources_json(target, problem["Source"]);
    if (problem.contains("Sensitive Parameter"))
        read_senstvprmt_json(target, problem["Sensitive Parameter"]);
    if (problem.contains("PortList") && !target->motion_list)
        read_port_json(target, problem["PortList"]);
    if (problem.contains("Circuits"))
        read_circuits_json(target, problem["Circuits"]);
}

void fem2d_Parser::identify_coupling_type()
{
    if (!coupling || coupling->parts.size() != 2)
        return;
    const int first = coupling->parts[0]->problem_type;
    const int second = coupling->parts[1]->problem_type;
    for (const CouplingRow& row : kCouplings)
        if (row.first == first && row.second == second) {
            coupling->kind = row.number;
            return;
        }
}
