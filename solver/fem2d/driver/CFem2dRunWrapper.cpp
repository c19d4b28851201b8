// The run wrapper as an object: construction, copies, identity and the
// problem-type table. Ownership: the kept coupling, system, mesh and
// geometry model belong to the copies that hold them together; a shared
// token counts those copies, and the last one to let go frees the objects
// (coupling first: its sub-systems share the system's material list).
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Coupling.h"
#include "geo2d_Model.h"
#include "yException2D.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSolverType = "zul.fem2d.solver";
constexpr int kDimension = 2;
constexpr int kUnsupportedProblemType = 11;
constexpr int kUnsupportedProblemCode = 5;

struct ProblemTypeRow {
    const char* prefix;
    int type;
};
// Rows compared in order over the prefix length; "qms" and "qes" are
// refined over four characters below.
constexpr ProblemTypeRow kProblemTypes[] = {
    {"es", 0},    {"sc", 1},   {"ms", 2},   {"qms", 3},   {"qes", 5},   {"fcc", 9},
    {"mvmd", 10}, {"hcs", 11}, {"hct", 12}, {"elst", 15}, {"fvbr", 16}, {"eldt", 17},
};

bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::shared_ptr<void> new_token()
{
    return std::make_shared<char>('\0');
}

} // namespace

CFem2dRunWrapper::CFem2dRunWrapper(int rank_, int n_processes_, bool verbose_)
    : verbose(verbose_), rank(rank_), n_processes(n_processes_), kept_token_(new_token())
{
}

CFem2dRunWrapper::CFem2dRunWrapper(const CFem2dRunWrapper& other) = default;

CFem2dRunWrapper& CFem2dRunWrapper::operator=(const CFem2dRunWrapper& other)
{
    if (this == &other)
        return *this;
    // Let go of our own objects first: other may share them, then they stay.
    // Then every member in declaration order, as the defaulted copy
    // constructor does: a member added to the class belongs in this list.
    release_kept();
    system = other.system;
    mesh = other.mesh;
    geometry_model = other.geometry_model;
    coupling = other.coupling;
    split_points = other.split_points;
    num_split_points = other.num_split_points;
    needs_source_file = other.needs_source_file;
    motion_fixed = other.motion_fixed;
    motor_core_loss = other.motor_core_loss;
    loss_component_1 = other.loss_component_1;
    loss_component_2 = other.loss_component_2;
    loss_component_3 = other.loss_component_3;
    motor_copper_loss = other.motor_copper_loss;
    efficiency = other.efficiency;
    torque = other.torque;
    max_torque = other.max_torque;
    min_torque = other.min_torque;
    current = other.current;
    current_angle = other.current_angle;
    max_temperature = other.max_temperature;
    solved = other.solved;
    verbose = other.verbose;
    rank = other.rank;
    n_processes = other.n_processes;
    fundamental_voltage = other.fundamental_voltage;
    kept_token_ = other.kept_token_;
    probe_folder_ = other.probe_folder_;
    vtk_failed_ = other.vtk_failed_;
    records_from_file_ = other.records_from_file_;
    return *this;
}

CFem2dRunWrapper::~CFem2dRunWrapper()
{
    release_kept();
}

void CFem2dRunWrapper::release_kept()
{
    if (!kept_token_ || kept_token_.use_count() == 1) {
        delete coupling;
        delete system;
        delete mesh;
        delete geometry_model;
    }
    coupling = nullptr;
    system = nullptr;
    mesh = nullptr;
    geometry_model = nullptr;
    records_from_file_ = false;
    kept_token_ = new_token();
}

const char* CFem2dRunWrapper::getSolverType() const
{
    return kSolverType;
}

int CFem2dRunWrapper::getDimension() const
{
    return kDimension;
}

int CFem2dRunWrapper::get_problem_type(const char* code)
{
    const char* text = code ? code : "";
    for (const ProblemTypeRow& row : kProblemTypes) {
        if (!starts_with(text, row.prefix))
            continue;
        if (row.type == 3 && starts_with(text, "qmst"))
            return 4;
        if (row.type == 5 && starts_with(text, "qest"))
            return 6;
        return row.type;
    }
    std::printf("\tError:Problem type %s not supported !\n", text);
    throw yException2D(kUnsupportedProblemType, kUnsupportedProblemCode,
                       "Error:Problem type %s not supported!", text);
}
