// The field-quantity query of the run wrapper: one named quantity of one
// solution into a KOR::FieldQuantityValue, through a table of names that
// binds each to its problem types, evaluation and mode. Field kinds are
// written to VTK and freed; global values (kind 4) stay with the caller.
// Before evaluating, a moving mesh is put at the solution's step: the band
// (turned or shifted, and back afterwards), a remeshed translation's part
// mesh (and back) or a deformation's stored positions, or the twins of a
// mortar machine's moving part.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Mortar.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "yException2D.h"

#include "driver/detail/motion_position.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <numbers>

namespace {

constexpr int kKindScalar = 1;
constexpr int kKindGlobal = 4;
// Displacement per point, strain and stress tensors, von Mises scalar.
constexpr int kElasticKinds[] = {6, 3, 3, 1};
constexpr double kAxisRadius = 1e-5; // model units: nodes nearer the axis keep A / U

enum class Eval {
    Torque,
    Energy,
    TotalCoreLoss,
    TotalCoreLossBrBt,
    CoreLoss,
    Flux,
    Potential,
    Temp,
    AField,
    FieldHB,
    FieldEDJ,
    FieldElastic,
};

struct QuantityRow {
    const char* name;
    Eval eval;
    int mode;
    std::initializer_list<int> types; // empty: every problem type
};

// clang-format off
const QuantityRow kQuantities[] = {
    {"Torque", Eval::Torque, 0, {0, 1, 2, 3, 4}},
    {"nodeForce", Eval::Torque, 1, {0, 1, 2, 3, 4}},
    {"Force", Eval::Torque, 2, {0, 1, 2, 3, 4}},
    {"energy", Eval::Energy, 0, {}},
    {"Total_Core_Loss", Eval::TotalCoreLoss, 0, {}},      // the members reject other types
    {"Total_Core_Loss_BrBt", Eval::TotalCoreLossBrBt, 0, {}},
    {"Core_Loss", Eval::CoreLoss, 1, {}},
    {"Flux", Eval::Flux, 0, {0, 1, 2, 3, 4}},
    {"EMF", Eval::Flux, 0, {0, 1, 2, 3, 4}},
    {"Potential", Eval::Potential, 0, {}},
    {"Temp", Eval::Temp, 0, {11, 12}},
    {"A_Field", Eval::AField, 0, {2, 3, 4}},
    {"H_Field", Eval::FieldHB, 0, {2, 3, 4, 7}},
    {"Mag_H", Eval::FieldHB, 2, {2, 3, 4, 7}},
    {"ComplexMag_H", Eval::FieldHB, 4, {2, 3, 4, 7}},
    {"B_Field", Eval::FieldHB, 1, {2, 3, 4, 7}},
    {"Mag_B", Eval::FieldHB, 3, {2, 3, 4, 7}},
    {"ComplexMag_B", Eval::FieldHB, 5, {2, 3, 4, 7}},
    {"E_Field", Eval::FieldEDJ, 0, {0, 1, 4, 5, 6, 7}},
    {"Mag_E", Eval::FieldEDJ, 2, {0, 1, 4, 5, 6, 7}},
    {"ComplexMag_E", Eval::FieldEDJ, 4, {0, 1, 4, 5, 6, 7}},
    {"D_Field", Eval::FieldEDJ, 1, {0, 1, 5, 6}},
    {"Mag_D", Eval::FieldEDJ, 3, {0, 1, 5, 6}},
    {"ComplexMag_D", Eval::FieldEDJ, 5, {0, 1, 5, 6}},
    {"J_Field", Eval::FieldEDJ, 6, {1, 2, 3, 4}},
    {"Jz", Eval::FieldEDJ, 6, {1, 2, 3, 4}},
    {"Mag_J", Eval::FieldEDJ, 7, {1, 2, 3, 4}},
    {"ComplexMag_J", Eval::FieldEDJ, 8, {1, 2, 3, 4}},
    {"Ohmic_Loss", Eval::FieldEDJ, 9, {1, 2, 3, 4, 5}},
    {"Total_OhmLoss", Eval::FieldEDJ, 10, {1, 2, 3, 4, 5}},
    {"Displacement_Field", Eval::FieldElastic, 0, {15, 16, 17}},
    {"Strain", Eval::FieldElastic, 1, {15, 16, 17}},
    {"Stress", Eval::FieldElastic, 2, {15, 16, 17}},
    {"von_Mises_Stress", Eval::FieldElastic, 3, {15, 16, 17}},
};
// clang-format on

const QuantityRow* find_quantity(const char* name)
{
    for (const QuantityRow& row : kQuantities)
        if (name && std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

bool applies(const QuantityRow& row, int problem_type)
{
    if (row.types.size() == 0)
        return true;
    for (int t : row.types)
        if (t == problem_type)
            return true;
    return false;
}

// The electrostatic and heat duals keep the flux function psi (D or
// q = curl(psi e_z)) in the nodal values and the cut's jumps in the link
// values: a two-form, whose energy is the edge integration.
bool flux_function_dual(const Fem2d_Sys& sys)
{
    return sys.formulation == 1 &&
           (sys.problem_type == 0 || sys.problem_type == 11 || sys.problem_type == 12);
}

// The elastic dual keeps its stress function in its own file: a dual run's
// record holds no displacements (its energy is the one the run prints).
bool stress_function_dual(const Fem2d_Sys& sys)
{
    return sys.formulation == 1 && sys.problem_type == 15;
}

constexpr const char* kNoElasticDualRecord =
    "Error: %s is not answered in the dual formulation of plane elasticity: its record holds no "
    "displacements\n";

int point_count(const Fem2d_Mesh& mesh)
{
    return mesh.points ? mesh.points->count : 0;
}

// One nodal value per point (by point id), optionally scaled by `scale`
// and, in an axisymmetric model, divided by the radius off the axis.
void nodal_record(const Fem2d_Mesh& mesh, const fem2d_Solution& s, KOR::FieldQuantityValue& r,
                  bool copy, double scale, bool per_radius)
{
    const int m = point_count(mesh);
    if (m <= 0)
        return;
    r.Init(m, 1);
    if (!copy || !s.nodal_values)
        return;
    const int stride = s.num_components > 0 ? s.num_components : 1;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (p->id < 0 || p->id >= m || p->id >= s.num_points)
            continue;
        double v = s.nodal_values[static_cast<std::size_t>(p->id) * stride] * scale;
        if (per_radius && p->x > kAxisRadius)
            v /= p->x;
        r.values[p->id] = v;
    }
}

bool has_mortar(const Fem2d_Sys& sys)
{
    return sys.bndcd_list && sys.bndcd_list->num_mortar > 0;
}

// The moving part of a mortar machine at step s (absolute, not undone):
// its points' twins at the step's positions, which the field evaluations
// and writers read; none at step 0. A rotation turns by the sweep's angle
// per step about the mortar's centre: the speed times the time step
// (degrees) in a time-dependent run with a speed, else the motion's step.
// A translation shifts by the speed times the time step along the axis of
// its direction.
void place_mortar_step(Fem2d_Mesh& mesh, const Fem2d_Sys& sys, const fem2d_Motion& m, int step)
{
    const fem2d_Mortar* mortar = sys.bndcd_list->mortar_head;
    double a = 0.0;
    if (m.is_rotation()) {
        const double speed = m.motion_vector[9];
        a = (sys.sys_flags[0] && speed != 0.0 ? speed * sys.time_step : m.step_delta()) * step;
        if (a != 0.0) {
            mesh.rotate_mesh(a * std::numbers::pi / 180.0, mortar ? mortar->center(0) : 0.0,
                             mortar ? mortar->center(1) : 0.0);
            return;
        }
    } else if (m.is_translation()) {
        a = m.motion_vector[3] * sys.time_step * step;
        const bool along_x = m.motion_vector[0] == 1.0, along_y = m.motion_vector[1] == 1.0;
        if (a != 0.0 && (along_x || along_y)) {
            mesh.translate_mesh(along_x ? a : 0.0, along_x ? 0.0 : a);
            return;
        }
    }
    for (fem2d_Point* p = mesh.points ? mesh.points->head : nullptr; p; p = p->next) {
        p->has_moved = false;
        delete p->moved;
        p->moved = nullptr;
    }
}

// The whole-part positioning of a step (absolute, not undone): a mesh-
// deformation motion's stored positions. False when the step cannot be
// evaluated (a remeshing rotation, or a remeshed step whose part mesh is
// not there).
bool place_whole_part(CFem2dRunWrapper& w, int step)
{
    const Fem2d_Sys& sys = *w.system;
    const fem2d_Motion* motion = sys.motion_list ? sys.motion_list->head : nullptr;
    if (!motion)
        return true;
    if (has_mortar(sys)) {
        place_mortar_step(*w.mesh, sys, *motion, step);
        return true;
    }
    if (motion->remesh())
        return !motion->is_rotation() &&
               w.mesh->part_meshes.size() >= static_cast<std::size_t>(step) + 1;
    if (motion->mesh_deformation != 0) {
        if (step < 0 || static_cast<std::size_t>(step) >= w.mesh->stored_positions.size())
            return false;
        for (const auto& [point, xy] : w.mesh->stored_positions[static_cast<std::size_t>(step)]) {
            point->x = xy[0];
            point->y = xy[1];
        }
    }
    return true;
}

// The remeshed translation at step s and back: the part mesh of the step
// linked in and the moving points shifted, undone on destruction.
class RemeshPosition {
public:
    RemeshPosition(CFem2dRunWrapper& w, int step) : mesh_(*w.mesh)
    {
        const fem2d_Motion* m = w.system->motion_list ? w.system->motion_list->head : nullptr;
        if (!m || !m->remesh() || !m->is_translation() || step <= 0)
            return;
        const Fem2d_Sys& sys = *w.system;
        const double length = m->motion_vector[3] * (sys.sys_flags[0] ? sys.time_step : 1.0);
        dx_ = step * length * m->motion_vector[0];
        dy_ = step * length * m->motion_vector[1];
        region_ = m->band_group_domain_id();
        // A part at rest is still remeshed at every step: its part mesh
        // is linked in with a zero shift.
        if (region_ < 0)
            return;
        mesh_.restore_mesh(region_, dx_, dy_, step);
        mesh_.recalculate_num_triangles_show();
        moved_ = true;
    }
    ~RemeshPosition()
    {
        if (!moved_)
            return;
        mesh_.restore_mesh(region_, -dx_, -dy_, 0);
        mesh_.recalculate_num_triangles_show();
    }
    RemeshPosition(const RemeshPosition&) = delete;
    RemeshPosition& operator=(const RemeshPosition&) = delete;

private:
    Fem2d_Mesh& mesh_;
    double dx_ = 0.0;
    double dy_ = 0.0;
    int region_ = -1;
    bool moved_ = false;
};

} // namespace

int CFem2dRunWrapper::getFieldQuantities(fem2d_Solution* solution, const char* name,
                                         KOR::FieldQuantityValue* result, bool vtk, int entry,
                                         const double* coreloss_coefficients, int coreloss_method)
{
    result->kind = kKindScalar;
    const QuantityRow* row = find_quantity(name);
    if (!row || !system || !mesh || !solution)
        return 1;
    // A record handed in with values is emptied: Init never frees.
    result->clear();
    result->m = result->n = 0;
    // Conductor copies belong to the evaluation that makes them.
    split_points = false;
    const fem2d_Motion* motion = system->motion_list ? system->motion_list->head : nullptr;
    const bool mortar = system->bndcd_list && system->bndcd_list->num_mortar > 0;
    if (!motion || system->lorentz_motion || motion->remesh() || motion->mesh_deformation != 0 ||
        mortar)
        motion_fixed = true;
    const int step = solution->sample;
    std::unique_ptr<planix_detail::BandPosition> band;
    if (!motion_fixed)
        band = std::make_unique<planix_detail::BandPosition>(*system, *mesh, step);
    if (!place_whole_part(*this, step))
        return 1;
    const RemeshPosition remeshed(*this, step);
    const bool crossed = band && band->crossed();

    const int type = system->problem_type;
    const double* coefficients = coreloss_coefficients;
    if (applies(*row, type)) {
        switch (row->eval) {
        case Eval::Torque:
            evaluate_torque(solution, result, row->mode, type == 3);
            result->kind = row->mode == 1 ? 6 : kKindGlobal;
            break;
        case Eval::Energy:
            if (stress_function_dual(*system)) {
                std::printf(kNoElasticDualRecord, row->name);
                break;
            }
            if (flux_function_dual(*system) && records_from_file_) {
                // The label-1 file keeps the link fluxes alone, not psi.
                std::printf("Error: the energy of the dual formulation is not answered after a "
                            "reload: its solution file holds no flux function\n");
                break;
            }
            // The phasor solves ("qms", "qes", "fvbr") answer the time average.
            evaluate_energy(solution, result,
                            flux_function_dual(*system) ? 1 : system->identify_energy_flag(),
                            type == 3 || type == 5 || type == 16);
            result->kind = kKindGlobal;
            break;
        case Eval::TotalCoreLoss:
        case Eval::CoreLoss: {
            const int distribution = row->eval == Eval::CoreLoss ? 1 : 0;
            if (coreloss_method == 0)
                evaluate_core_loss(solution, result, coefficients, distribution, crossed, 0);
            else if (coreloss_method == 1 || coreloss_method == 2)
                evaluate_core_loss_steinmetz(solution, result, coefficients, distribution, crossed,
                                             0);
            else if (coreloss_method == 3)
                evaluate_core_loss_BP(solution, result, distribution, distribution == 1 && crossed);
            result->kind = distribution == 1 ? kKindScalar : kKindGlobal;
            break;
        }
        case Eval::TotalCoreLossBrBt:
            if (coreloss_method == 0)
                evaluate_core_loss_BrBt(solution, result, coefficients, 0, crossed, 0);
            result->kind = kKindGlobal;
            break;
        case Eval::Flux:
            evaluate_flux(solution, result);
            result->kind = kKindGlobal;
            break;
        case Eval::Potential:
        case Eval::Temp:
            if (flux_function_dual(*system)) {
                std::printf("Error: %s is not answered in the dual formulation: its record holds "
                            "the flux function\n",
                            row->name);
                break;
            }
            if (row->eval == Eval::Temp) {
                // A "both" record keeps the primal temperature.
                nodal_record(*mesh, *solution, *result,
                             system->formulation == 0 || system->formulation == 2, 1.0, false);
                break;
            }
            nodal_record(*mesh, *solution, *result,
                         type == 0 || type == 1 || type == 5 || type == 6, 1.0, false);
            break;
        case Eval::AField:
            if ((system->formulation == 0 || system->formulation == 2) && !system->inplane_e)
                nodal_record(*mesh, *solution, *result, true, 1.0 / mesh->unit,
                             system->axisymmetric);
            break;
        case Eval::FieldHB:
            evaluate_field_hb(solution, result, row->mode);
            break;
        case Eval::FieldEDJ:
            evaluate_field_edj(solution, result, row->mode, false);
            break;
        case Eval::FieldElastic:
            if (stress_function_dual(*system)) {
                std::printf(kNoElasticDualRecord, row->name);
                break;
            }
            evaluate_field_elastic(solution, result, row->mode);
            result->kind = kElasticKinds[row->mode];
            break;
        }
    }
    const bool answered = result->values && (result->m != 0 || result->n != 0);
    bool written = true;
    if (vtk && answered && result->kind != kKindGlobal) {
        vtk_failed_ = false;
        if (system->is_motor) {
            writevtk_FieldQuantity_pmsm(solution, name, result, entry);
            write_outline_vtk_pmsm(solution, name, entry);
        } else {
            writevtk_FieldQuantity(solution, name, result, entry);
            write_outline_vtk(solution, name, entry);
        }
        result->clear();
        written = !vtk_failed_;
    }
    return answered && written ? 0 : 1;
}

int CFem2dRunWrapper::getFieldQuantities(const char* name, KOR::FieldQuantityValue* result,
                                         int /*unused*/)
{
    static constexpr double kTest2[] = {1.12, 2.13, 3.14, 4.15};
    const bool test1 = name && std::strcmp(name, "KORbridge_Solver_Test1") == 0;
    const bool test2 = name && std::strcmp(name, "KORbridge_Solver_Test2") == 0;
    if (!test1 && !test2)
        return 1;
    result->clear();
    if (test1) {
        result->Init(1, 1);
        result->values[0] = 0.123;
    } else {
        result->Init(2, 2);
        for (int i = 0; i < 4; ++i)
            result->values[i] = kTest2[i];
    }
    std::strncpy(result->name, name, sizeof result->name - 1);
    result->name[sizeof result->name - 1] = '\0';
    return 0;
}
