// Problem identification: problem codes to problem types, the coupling type
// of a two-analysis problem, and one analysis's settings object (method,
// formulation, linear solver, time stepping, frequency, modal count).
#include "fem3d_Parser.h"

#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_IterativeSettings.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/system_flags.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using nlohmann::json;

namespace {

namespace vd = voluna::detail;

// Maps problem codes to numeric types and fills one analysis system from its JSON settings.
// identify_problem() drives the work: method and formulation come first, then the solver,
// frequency and time stepping, then the boundary, source and other sections, which the parser's
// further readers handle. The order matters, because a "bem" boundary entry changes only a method
// that is still unset, and an initial value list comes after the one given with the time stepping.
// Frequencies and time are tied to parameters by pointer, so the parameters of sys must be read
// before this runs.
constexpr int kUnsupportedType = 1;
constexpr int kUnsupportedCode = 1;
constexpr const char* kNewtonScheme = "newton";
constexpr const char* kFixedPointScheme = "fixed-point";
constexpr const char* kUnknownScheme =
    "\"Solver\" \"nonlinear\" is \"%s\": it takes \"newton\" or \"fixed-point\"";

// The compared length may be shorter than the text: "mp-qms-hct" compares 9 characters, so
// "mp-qms-hcs" matches the same row and also gives type 2. "mp-qmst-elst" has length 0 and must
// match in full.
struct CodeRow {
    const char* text;
    std::size_t compared; // leading characters compared; 0: the whole code
    int problem_type;
};
// First match wins; "qmst" is told apart inside the "qms" row.
constexpr CodeRow kCodes[] = {
    {"es", 2, 0},           {"sc", 2, 1},         {"ms", 2, 2},           {"qms", 3, 3},
    {"qes", 3, 5},          {"wv", 2, 7},         {"fcc", 3, 9},          {"mvmd", 4, 10},
    {"hcs", 3, 11},         {"hct", 3, 12},       {"elst", 4, 15},        {"pzes", 4, 22},
    {"pzed", 4, 23},        {"pzef", 4, 24},      {"fvbr", 4, 16},        {"ma", 2, 19},
    {"spm", 2, 20},         {"sa", 2, 21},        {"eldt", 4, 17},        {"mp-ms-elst", 10, 4},
    {"mp-elst-ma", 10, 5},  {"bem-es", 6, 14},    {"bemmd", 5, 13},       {"mp-sc-hct", 9, 3},
    {"*darwin", 7, 18},     {"mp-qms-hct", 9, 2}, {"mp-qmst-hct", 10, 2}, {"mp-ms-hcs", 9, 2},
    {"mp-qmst-elst", 0, 6},
};

// An ordered pair of problem types and the coupling type it gives. The pair (1, 12) gives 3, but
// (12, 1) is not listed.
struct CouplingRow {
    int first;
    int second;
    int coupling;
};
constexpr CouplingRow kCouplings[] = {{3, 11, 2}, {2, 11, 2}, {4, 11, 2}, {1, 11, 3},
                                      {5, 11, 3}, {1, 12, 3}, {3, 12, 2}, {4, 12, 2},
                                      {2, 15, 4}, {4, 15, 6}, {15, 19, 5}};

// True when text begins with the first letters characters of word; what follows is ignored.
// "dual-x" passes for "dual" with 4, while "dua" fails because it is too short.
bool starts_with(const std::string& text, const char* word, std::size_t letters)
{
    return text.compare(0, letters, word, std::min(letters, std::strlen(word))) == 0 &&
           text.size() >= letters;
}

// The method table: every matching row overwrites, so the last match wins.
void apply_method(const std::string& text, int& method)
{
    // Rows run from general to specific: "fem_bem_fmm" first sets 2 through "fem_bem" and then 4
    // through its own row. Moving the general row down would overwrite the specific ones. Text
    // that matches no row leaves method unchanged.
    if (starts_with(text, "bem", 3))
        method = 1;
    if (starts_with(text, "fem_bem", 7))
        method = 2;
    if (starts_with(text, "fem_bem_hybrid", 14))
        method = 3;
    if (starts_with(text, "fem_bem_fmm", 11))
        method = 4;
    if (starts_with(text, "fem_fem_hybrid", 14))
        method = 5;
    if (text == "test_ndotb")
        method = -1;
}

constexpr int kFastMultipoleMethodParserIdentify = 4;
constexpr int kDualFormulationParserIdentify = 1;

// A reader warning: printed and sent to the main system's logger.
void warn(const Fem3d_Sys& main, const std::string& line)
{
    std::printf("%s", line.c_str());
    if (main.logger)
        main.logger->log(line.c_str());
}

// A "bem" boundary entry that set the multipole method and the dual
// formulation (the method was unset) overrides what the analysis object
// says: a "Method" this problem type does not read, a "Formulation" other
// than dual. Each is named in a warning.
void warn_overridden_by_bem(const Fem3d_Sys& main, const json& description, bool method_read)
{
    // When the method was read, this warning does not apply. A "Method" that already asks for
    // "fem_bem_fmm" agrees with the override and is passed over.
    if (!method_read && description.contains("Method")) {
        const std::string method = description.at("Method").get<std::string>();
        if (!starts_with(method, "fem_bem_fmm", 11))
            warn(main, "Warning: the \"bem\" boundary condition sets the method \"fem_bem_fmm\"; "
                       "the analysis's "
                       "\"Method\" \"" +
                           method + "\" is not read for this problem type\n");
    }
    // A text of "dual" needs no warning, since the result is the same.
    const std::string formulation = description.at("Formulation").get<std::string>();
    if (starts_with(formulation, "primal", 6) || starts_with(formulation, "both", 4))
        warn(main, "Warning: the \"bem\" boundary condition sets the dual formulation in place of "
                   "the analysis's "
                   "\"Formulation\" \"" +
                       formulation + "\"\n");
}

void apply_iterative(const json& details, Fem3d_Sys& sys)
{
    // A given but unmatched type resets the method to 0; without "type" the method set by the
    // defaults stays.
    if (details.contains("type")) {
        const std::string kind = details.at("type").get<std::string>();
        sys.solver_method = 0;
        if (starts_with(kind, "ssorcg", 6))
            sys.solver_method = 1;
        else if (starts_with(kind, "gmres", 5))
            sys.solver_method = 2;
        else if (starts_with(kind, "bicgstab", 8))
            sys.solver_method = 3;
    }
    if (details.contains("max_iter"))
        sys.max_iterations = details.at("max_iter").get<int>();
    if (details.contains("tolerance"))
        sys.tolerance = details.at("tolerance").get<double>();
    // The restart length is used for gmres (2) alone; with "bicgstab" the key has no effect.
    if (sys.solver_method == 2 && details.contains("gmres_restart"))
        sys.krylov_dimension = details.at("gmres_restart").get<int>();
    sys.solver_given = true;
}

void apply_solver(const json& solver, Fem3d_Sys& sys)
{
    const std::string type = solver.at("type").get<std::string>();
    if (starts_with(type, "iterative", 9)) {
        // Defaults go in first so that the keys present in "iterative" can override them.
        fem_set_iterative_defaults(sys);
        if (solver.contains("iterative"))
            apply_iterative(solver.at("iterative"), sys);
    } else if (starts_with(type, "direct", 6)) {
        sys.use_direct_solver = true;
        // The same field numbers a different set here: 1 is pardiso for a direct solver but ssorcg
        // for an iterative one, so read it together with use_direct_solver.
        sys.solver_method = 0;
        if (solver.contains("direct") && solver.at("direct").contains("type")) {
            const std::string package = solver.at("direct").at("type").get<std::string>();
            sys.solver_method = starts_with(package, "pardiso", 7) ? 1 : 0;
            sys.solver_given = true;
        }
    }
}

// The "time" parameter of a time-dependent analysis: found by name, else
// made from the step count and step.
fem_Param* time_parameter(Fem3d_Sys& sys)
{
    // The answer is used as a position counted from 1; zero, a negative number or one past the end
    // means that no such parameter exists.
    const int id = sys.find_parameter_by_name("time");
    if (id > 0 && id <= static_cast<int>(sys.parameters.size()))
        return sys.parameters[static_cast<std::size_t>(id - 1)];
    int largest = 0;
    // The count is clamped to between 0 and the vector's size, so a negative or too large
    // num_parameters cannot lead the loop out of bounds.
    const std::size_t counted =
        std::min(sys.parameters.size(), static_cast<std::size_t>(std::max(sys.num_parameters, 0)));
    for (std::size_t i = 0; i < counted; ++i)
        largest = std::max(largest, sys.parameters[i]->id);
    auto* param = new fem_Param();
    // Existing ids 1 and 4 give 5; with no counted parameter the new id is 1.
    param->id = largest + 1;
    param->set_name("time");
    param->set_min(0.0);
    // The time steps include the start, hence the minus one: "steps" 10 with "dt" 0.1 is stored as
    // 11 steps and ends at 1.0.
    param->set_max((sys.num_time_steps - 1) * sys.time_step);
    param->set_num_samples(sys.num_time_steps);
    sys.parameters.push_back(param);
    return param;
}

// "nonlinear": "newton" (the h-oriented static state by Newton passes) or
// "fixed-point" (the default); another value is refused, naming it.
bool newton_static(const json& solver)
{
    if (!solver.contains("nonlinear"))
        return false;
    const std::string scheme = solver.at("nonlinear").get<std::string>();
    // Compared in full, unlike the prefix tests for the other settings, so "newton-x" is refused.
    if (scheme != kNewtonScheme && scheme != kFixedPointScheme)
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode, kUnknownScheme, scheme.c_str());
    return scheme == kNewtonScheme;
}

} // namespace

void fem3d_Parser::identify_problem_type(Fem3d_Sys* target, std::string code)
{
    for (const CodeRow& row : kCodes) {
        const bool match =
            row.compared == 0 ? code == row.text : starts_with(code, row.text, row.compared);
        if (!match)
            continue;
        target->problem_type = row.problem_type;
        // "qmst" also begins with "qms" and so lands in that row; the fourth letter moves it from
        // type 3 to 4.
        if (row.problem_type == 3 && starts_with(code, "qmst", 4))
            target->problem_type = 4;
        return;
    }
    // Reached only when no row matched; the target's problem type has not been changed.
    std::printf(" Error:Problem type %s not supported !\n", code.c_str());
    throw yException3D(kUnsupportedType, kUnsupportedCode, "Error:Problem type %s not supported !",
                       code.c_str());
}

// Gives -1 for a pair that is not in the table, so callers must test for it. The pair (2, 15)
// gives 4.
int fem3d_Parser::coupling_type_of(int first, int second)
{
    for (const CouplingRow& row : kCouplings)
        if (row.first == first && row.second == second)
            return row.coupling;
    return -1;
}

// The value is either a plain number, used once, or an object whose "param" names a parameter by
// id.
void fem3d_Parser::bind_frequency(Fem3d_Sys* target, const json& value)
{
    if (!value.contains("param")) {
        target->frequency = value.get<double>();
        return;
    }
    const int id = value.at("param").get<int>();
    // The search covers the parameters of sys even when target is another system, because swept
    // parameters are stored there.
    for (fem_Param* param : sys->parameters) {
        if (param->id != id)
            continue;
        param->is_bound = true;
        // The first sample is the starting frequency.
        target->frequency = param->sample(0);
        // The parameter keeps the address of the target's field, so target must not be freed while
        // the parameter is still in use.
        param->value_ptr = &target->frequency;
    }
}

void fem3d_Parser::identify_problem(Fem3d_Sys* target, json settings)
{
    // Replaces any earlier list with one holding a single new solution, which is therefore both
    // head and tail.
    delete target->solution_list;
    target->solution_list = new fem3d_SolutionList();
    auto* first = new fem3d_Solution();
    target->solution_list->head = first;
    target->solution_list->tail = first;

    // The type of the main system, not of the target, decides which settings are read below.
    const int main_type = sys->problem_type;
    const json& description = settings.at("Problem Description");
    // For other types "Method" is not read at all, which warn_overridden_by_bem() needs to know.
    const bool method_read =
        main_type == 0 || main_type == 2 || main_type == 3 || main_type == 13 || main_type == 14;
    if (method_read) {
        if (description.contains("Method"))
            apply_method(description.at("Method").get<std::string>(), target->bem_method);
        // The electrostatic FEM-BEM has one road, its exterior dense or
        // through multipole trees.
        if (main_type == 0 && target->bem_method == kFastMultipoleMethodParserIdentify) {
            target->bem_method = 2;
            target->fembem_multipole = true;
        }
        // The value is still converted, so an entry that is not a boolean throws although the flag
        // itself is ignored.
        if (description.contains("EPGauge")) {
            description.at("EPGauge").get<bool>();
            // The gauge flag belongs to the boundary-element surface mesh,
            // which this build never makes.
            std::printf("Warning: \"EPGauge\" is ignored: the problem has no surface mesh.\n");
        }
    }
    // "Formulation" is required, but a text that matches none of the three words keeps the value
    // already set.
    const std::string formulation = description.at("Formulation").get<std::string>();
    if (starts_with(formulation, "primal", 6))
        target->formulation = 0;
    else if (starts_with(formulation, "dual", 4))
        target->formulation = 1;
    else if (starts_with(formulation, "both", 4))
        target->formulation = 2;
    if (main_type == 13) {
        // The stored flag is the opposite of the key: "ms_used" false sets skip_source_solve to
        // true.
        if (description.contains("ms_used"))
            target->skip_source_solve = !description.at("ms_used").get<bool>();
        if (description.contains("a_src_used"))
            target->source_on_bcd = description.at("a_src_used").get<bool>();
    }
    const json& solver = description.at("Solver");
    apply_solver(solver, *target);
    // Cleared first, so a solver without a "time" object is treated as not time-dependent.
    target->sys_flags[0] = false;
    if (solver.contains("time"))
        target->sys_flags[0] = solver.at("time").at("apply").get<bool>();
    target->sys_flags[vd::kNewtonStaticFlag] = newton_static(solver);
    if (solver.contains("num_modal"))
        target->sys_int = solver.at("num_modal").get<int>() + 1;
    if (solver.contains("Frequency"))
        bind_frequency(target, solver.at("Frequency"));
    // A "time" object whose "apply" is false is not read any further. When it is true, "dt",
    // "steps" and "initial value" are all required.
    if (target->sys_flags[0]) {
        const json& time = solver.at("time");
        target->time_step = time.at("dt").get<double>();
        target->num_time_steps = time.at("steps").get<int>() + 1;
        target->initial_value = time.at("initial value").get<double>();
        if (time.contains("POD based acceleration"))
            target->pod_acceleration = time.at("POD based acceleration").get<int>();
        fem_Param* param = time_parameter(*target);
        param->sampling("equal-spaced", nullptr, 0);
        param->is_bound = true;
        // As with the frequency, the parameter points into target; parameter_bound is set on sys,
        // the main system.
        param->value_ptr = &target->time_value;
        sys->parameter_bound = true;
    }
    delete target->bndcd_list;
    target->bndcd_list = new fem3d_BndcdList();
    // Taken before the boundary section is read, since a "bem" entry may change the method.
    // Comparing the two values shows whether it did.
    const int method_before = target->bem_method;
    if (settings.contains("Boundary Condition"))
        read_bndcds_json(target, settings.at("Boundary Condition"));
    // The warning needs a method that went from unset to multipole, the dual formulation and at
    // least one "bem" entry in the list.
    if (method_before == 0 && target->bem_method == kFastMultipoleMethodParserIdentify &&
        target->formulation == kDualFormulationParserIdentify &&
        target->bndcd_list->bem.head != nullptr)
        warn_overridden_by_bem(*sys, description, method_read);
    // Read after the time settings, so a value in this list replaces the "initial value" given
    // there.
    if (settings.contains("InitialValueList"))
        read_initial_json(target, settings.at("InitialValueList"));
    if (settings.contains("Source"))
        read_sources_json(target, settings.at("Source"));
    if (settings.contains("Sensitive Parameter"))
        read_senstvprmt_json(target, settings.at("Sensitive Parameter"));
    if (settings.contains("Bioelectromagnetic Configuration"))
        read_bioele_json(target, settings.at("Bioelectromagnetic Configuration"));
    if (settings.contains("PortList"))
        read_port_json(target, settings.at("PortList"));
}
