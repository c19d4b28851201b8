// Case file names and run log of the problem system. Paths are read with
// either "\" or "/" as separator and derived names are written with "/".
// Every derived name is built in full before any buffer changes, so a name
// that would not fit in 255 characters fails cleanly.
#include "Fem_Sys.h"

#include "detail/duration_line.h"
#include "yExceptionLib.h"

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kProjectExtension = ".tarn";
constexpr const char* kProjectSuffix = "_prj";
constexpr const char* kLogOpenFailure = "Unable to open the output file *.log !";
constexpr int kLogOpenType = 21;
constexpr int kLogOpenCode = 1052007;
constexpr const char* kNameTooLong =
    "Error: the case names derived from \"%s\" exceed 255 characters.\n";
constexpr const char* kDateLine = "Date and Time: \t%s\n";
constexpr std::size_t kNameCapacity = 256; // bytes of every name buffer

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

struct CaseNames {
    std::string folder;
    std::string case_name;
    std::string log;
    std::string primal;
    std::string dual;

    bool fit() const
    {
        for (const std::string* s : {&folder, &case_name, &log, &primal, &dual})
            if (s->size() >= kNameCapacity)
                return false;
        return true;
    }
};

// The case name is the last non-empty part of the path; a trailing ".tarn"
// is dropped from it and from the folder stem.
CaseNames derive_names(std::string_view path)
{
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && !is_separator(path[begin - 1]))
        --begin;
    std::string name(path.substr(begin, end - begin));
    std::string stem(path.substr(0, end));
    if (name.ends_with(kProjectExtension)) {
        name.resize(name.size() - kProjectExtension.size());
        stem.resize(stem.size() - kProjectExtension.size());
    }
    for (char& c : stem)
        if (c == '\\')
            c = '/';

    CaseNames names;
    names.folder = stem + kProjectSuffix;
    names.case_name = names.folder + "/" + name;
    names.log = names.case_name + ".log";
    names.primal = names.case_name + "_primal_solution";
    names.dual = names.case_name + "_dual_solution";
    return names;
}

// text must fit (checked by the caller).
void set_name(char (&buffer)[kNameCapacity], const std::string& text)
{
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

[[noreturn]] void throw_log_failure()
{
    std::printf("%s\n", kLogOpenFailure);
    throw yExceptionLib(kLogOpenType, kLogOpenCode, "%s", kLogOpenFailure);
}

} // namespace

Fem_Sys::~Fem_Sys()
{
    if (log_file != nullptr)
        std::fclose(log_file);
    delete[] time_points;
}

Fem_Sys& Fem_Sys::operator=(const Fem_Sys& other)
{
    if (this == &other)
        return *this;
    if (log_file != nullptr)
        std::fclose(log_file);
    delete[] time_points;
    sys_aux = other.sys_aux;
    std::memcpy(mesh_file, other.mesh_file, sizeof mesh_file);
    std::memcpy(project_folder, other.project_folder, sizeof project_folder);
    std::memcpy(input_path, other.input_path, sizeof input_path);
    title = other.title;
    problem_type = other.problem_type;
    solution_file = other.solution_file;
    std::memcpy(primal_solution_name, other.primal_solution_name, sizeof primal_solution_name);
    std::memcpy(dual_solution_name, other.dual_solution_name, sizeof dual_solution_name);
    sys_flag = other.sys_flag;
    log_file = nullptr;
    std::memcpy(log_path, other.log_path, sizeof log_path);
    material_list = other.material_list;
    table_list = other.table_list;
    port_list = other.port_list;
    formulation = other.formulation;
    use_direct_solver = other.use_direct_solver;
    frequency = other.frequency;
    std::memcpy(sys_flags, other.sys_flags, sizeof sys_flags);
    sys_flag_b = other.sys_flag_b;
    sys_value = other.sys_value;
    sys_pointer = other.sys_pointer;
    sys_int = other.sys_int;
    time_points = nullptr;
    sys_option = other.sys_option;
    parameter_bound = other.parameter_bound;
    max_iterations = other.max_iterations;
    tolerance = other.tolerance;
    krylov_dimension = other.krylov_dimension;
    solver_method = other.solver_method;
    std::memcpy(case_name_text, other.case_name_text, sizeof case_name_text);
    return *this;
}

char* Fem_Sys::case_name()
{
    return case_name_text;
}

void Fem_Sys::creat_files(const char* path)
{
    const std::string_view given = path != nullptr ? path : "";
    const CaseNames names = derive_names(given);
    if (given.size() >= kNameCapacity || !names.fit()) {
        std::printf(kNameTooLong, std::string(given).c_str());
        throw_log_failure();
    }
    set_name(project_folder, names.folder);
    set_name(input_path, std::string(given));
    set_name(case_name_text, names.case_name);
    set_name(log_path, names.log);

    FILE* log = std::fopen(log_path, "w+");
    if (log == nullptr)
        throw_log_failure();
    if (log_file != nullptr)
        std::fclose(log_file);
    log_file = log;
    std::fprintf(log_file, "project path: %s\n", project_folder);
    std::fprintf(log_file, "case name: %s\n\n", case_name_text);

    set_name(primal_solution_name, names.primal);
    set_name(dual_solution_name, names.dual);
}

void Fem_Sys::date_time(FILE* file)
{
    if (file == nullptr)
        return;
    const std::time_t now = std::time(nullptr);
    char text[64] = {}; // ctime_r needs 26 bytes
    if (ctime_r(&now, text) == nullptr)
        text[0] = '\0';
    std::fprintf(file, kDateLine, text);
}

void Fem_Sys::date_time()
{
    date_time(stdout);
}

void Fem_Sys::end_time(FILE* file)
{
    if (file == nullptr)
        return;
    corvex_detail::write_duration_line(file, std::clock());
}

void Fem_Sys::end_time()
{
    end_time(stdout);
}

void Fem_Sys::debug(const char* text)
{
    const char* shown = text != nullptr ? text : "";
    std::printf(" %s", shown);
    if (log_file != nullptr)
        std::fprintf(log_file, " %s\n", shown);
}
