// The run wrapper's mesh-motion commands: the mesh deformation of a
// translating part before the solve (two Laplace solves per step spread
// the part's step into its band domain; every step's positions are stored
// in the mesh for the field queries), and RotateMesh, which re-reads a
// problem and puts its band at a step. The Laplace problem of a step weighs
// each triangle by the inverse of its area on the mesh the step starts
// from: with one weight for all, the small triangles at the part's corners
// take most of the strain and turn over within a few steps.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Laplace.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException2D.h"

#include "detail/list_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRefusedType = 11;
constexpr int kRefusedCode = 25;
constexpr double kFoldMargin = 0.001; // degrees
constexpr const char* kLaplacePath = "laplace";
// Weights of the displacement's Laplace problem: a triangle's inverse area
// rounded down to a power of sqrt(2) (classes of half an octave, one
// working domain each), relative to the largest triangle; a flat triangle
// takes the largest class.
constexpr double kClassRatio = std::numbers::sqrt2;
constexpr int kMaxClass = 64;

using Positions = std::vector<std::pair<fem2d_Point*, std::vector<double>>>;

Positions positions_of(const Fem2d_Mesh& mesh)
{
    Positions all;
    all.reserve(static_cast<std::size_t>(mesh.points->count));
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        all.emplace_back(p, std::vector<double>{p->x, p->y});
    return all;
}

bool progress_cancelled(Fem2d_Sys& sys, const char* format, int a, int b, int position)
{
    if (!sys.context || !sys.progress)
        return false;
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    sys.progress->setMessage(text);
    sys.progress->setPosition(position);
    return sys.progress->isCanceled();
}

double doubled_signed_area(const fem2d_Triangle& t)
{
    const fem2d_Point* const* p = t.points;
    return (p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y);
}

// The half octaves by which a triangle of twice the area a2 is smaller than
// the largest, of twice the area a2_max.
int stiffness_class(double a2, double a2_max)
{
    if (!(a2 > 0.0))
        return kMaxClass;
    const int c = static_cast<int>(std::floor(std::log(a2_max / a2) / std::log(kClassRatio)));
    return std::clamp(c, 0, kMaxClass);
}

// One working domain per class, ascending, carrying its own material of
// permittivity kClassRatio^class; the materials join the working system's
// list, which frees them.
fem2d_DomainList* class_domains(const std::set<int>& classes, Fem2d_Sys& working)
{
    auto* materials = new fem_MaterialList();
    working.material_list = materials;
    auto* domains = new fem2d_DomainList();
    for (const int c : classes) {
        auto* m = new fem_Material(2);
        m->set_name(std::to_string(c).c_str());
        m->id = c;
        m->set_permit(std::pow(kClassRatio, c));
        planix_detail::append_to_chain(materials->head, materials->tail, m);
        ++materials->count;
        auto* d = new fem2d_Domain();
        d->id = c;
        d->set_name(std::to_string(c).c_str());
        d->material_id = c;
        d->force_computation_set(false);
        d->set_material(m);
        if (domains->tail)
            domains->tail->link_next(d);
        else
            domains->head = d;
        domains->tail = d;
        ++domains->count;
    }
    return domains;
}

// The working records of one step's Laplace solves: while they last, each
// triangle's domain number is its stiffness class and the mesh's domains
// are the classes' (the working system owns their materials). On the way
// out the mesh gets back its triangles' numbers and list order and its own
// domains, the triangles relinked to them, before the working domains go.
struct WorkingDomains {
    Fem2d_Mesh& mesh;
    fem2d_DomainList* kept;
    int problem_type;
    std::vector<std::pair<fem2d_Triangle*, int>> own; // list order, own domain number

    WorkingDomains(Fem2d_Mesh& m, Fem2d_Sys& working, int type)
        : mesh(m), kept(m.domains), problem_type(type)
    {
        double a2_max = 0.0;
        for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
            own.emplace_back(t, t->domain_index);
            a2_max = std::max(a2_max, std::fabs(doubled_signed_area(*t)));
        }
        std::vector<int> class_of;
        class_of.reserve(own.size());
        for (const auto& [t, id] : own)
            class_of.push_back(stiffness_class(std::fabs(doubled_signed_area(*t)), a2_max));
        mesh.domains = class_domains(std::set<int>(class_of.begin(), class_of.end()), working);
        for (std::size_t k = 0; k < own.size(); ++k)
            own[k].first->domain_index = class_of[k];
    }
    ~WorkingDomains()
    {
        fem2d_DomainList* working = mesh.domains;
        mesh.domains = kept;
        mesh.triangles->head = mesh.triangles->tail = nullptr;
        for (const auto& [t, id] : own) {
            t->domain_index = id;
            planix_detail::append_to_chain(mesh.triangles->head, mesh.triangles->tail, t);
        }
        if (kept && mesh.triangles) {
            kept->group_triangles_by_domain(mesh.triangles);
            try {
                mesh.triangles->triangle_domain_identification(kept, problem_type);
            } catch (const yException2D&) {
                // Every id had a domain before the step: nothing to relink to otherwise.
            }
        }
        planix_detail::delete_list(working, &fem2d_DomainList::delete_domain_list);
    }
    WorkingDomains(const WorkingDomains&) = delete;
    WorkingDomains& operator=(const WorkingDomains&) = delete;
};

// The periodic ties of the magnetic problem leave the mesh's slave points
// while the displacement is solved: the Laplace problems carry no matching
// pairs, so a tied slave would keep its master's unknown and leave its own
// row empty (a singular system). Every band point is fixed on the outline,
// so the untied walls take no part in the displacement.
struct UntiedSlaves {
    Fem2d_Mesh& mesh;
    std::vector<std::pair<fem2d_Point*, fem2d_PeriodicLink*>> ties;
    explicit UntiedSlaves(Fem2d_Mesh& m) : mesh(m)
    {
        for (fem2d_Point* p = mesh.points->head; p; p = p->next)
            if (p->link) {
                ties.emplace_back(p, p->link);
                p->link = nullptr;
            }
    }
    ~UntiedSlaves()
    {
        for (const auto& [point, link] : ties)
            point->link = link;
    }
    UntiedSlaves(const UntiedSlaves&) = delete;
    UntiedSlaves& operator=(const UntiedSlaves&) = delete;
};

// Twice the signed area of every triangle, in list order.
std::vector<double> signed_areas(const Fem2d_Mesh& mesh)
{
    std::vector<double> areas;
    areas.reserve(static_cast<std::size_t>(mesh.triangles->count));
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        areas.push_back(doubled_signed_area(*t));
    return areas;
}

// A deformation step that turns a triangle over or flattens it leaves no
// mesh to solve on: the run stops there.
void refuse_folds(const Fem2d_Mesh& mesh, const std::vector<double>& before, int kind, int step)
{
    std::size_t k = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next, ++k)
        if (k < before.size() && !(doubled_signed_area(*t) * before[k] > 0.0))
            throw yException2D(
                kRefusedType, kRefusedCode,
                "Mesh deformation by motion %d: step %d turns triangle %d over; the part moves too "
                "far for its deformed domain",
                kind, step, t->id);
}

// Nodal values of one displacement component on the band's outline.
std::vector<std::pair<int, double>> outline_values(const std::vector<fem2d_Point*>& outline,
                                                   double moved)
{
    std::vector<std::pair<int, double>> pairs;
    pairs.reserve(outline.size());
    for (const fem2d_Point* p : outline)
        pairs.emplace_back(p->id, p->on_moving_part ? moved : 0.0);
    return pairs;
}

} // namespace

int CFem2dRunWrapper::motion_mesh_deformation(Fem2d_Sys* system_, Fem2d_Mesh* mesh_)
{
    if (!system_ || !mesh_ || !system_->motion_list)
        return 0;
    Fem2d_Sys& sys = *system_;
    Fem2d_Mesh& m = mesh ? *mesh : *mesh_;
    const bool moves = !sys.lorentz_motion && sys.motion_list->enabled;
    sys.sys_flags[1] = sys.sys_flags[1] || moves;
    if (!moves)
        return 0;
    bool deforming = false;
    for (const fem2d_Motion* mo = sys.motion_list->head; mo; mo = mo->next)
        deforming = deforming || mo->mesh_deformation != 0;
    if (!deforming)
        return 0;
    fem2d_Motion& motion = *sys.motion_list->head;
    const int steps = motion.steps_motion + 1;
    if (progress_cancelled(sys, "Start mesh deformation process(motion) with %d steps ...", steps,
                           0, 5))
        return -1;
    fem2d_DomainGroupList* groups = motion.domain_groups;
    if (groups)
        groups->identify_eddy_current_group();
    const fem2d_DomainGroup* moving = groups ? groups->get_grp_by_id(0) : nullptr;
    const fem2d_DomainGroup* band = groups ? groups->get_grp_by_id(2) : nullptr;
    if (!band || band->domains.size() != 1)
        throw yException2D(kRefusedType, kRefusedCode,
                           "Mesh deformation by motion %d: it needs exactly one deformed domain "
                           "next to the moving "
                           "part; it has %zu",
                           motion.kind, band ? band->domains.size() : std::size_t{0});
    if (!motion.is_translation())
        throw yException2D(
            kRefusedType, kRefusedCode,
            "Mesh deformation by motion %d: only a translating part deforms the mesh", motion.kind);
    const double length = std::fabs(motion.motion_vector[3]) > 0.0 ? motion.motion_vector[3]
                                                                   : motion.motion_vector[4];
    const double dx = motion.motion_vector[0] * length;
    const double dy = motion.motion_vector[1] * length;
    if (progress_cancelled(sys, "The %d/%d step of mesh deformation", 0, steps, 5))
        return -1;

    const double unit = mesh_->unit;
    m.stored_positions.push_back(positions_of(m));
    for (int i = 1; i < steps; ++i) {
        const std::vector<fem2d_Point*> outline = m.get_bnd_pt_on_face(band->domains.front());
        m.mark_points_on_mv_domain(moving ? moving->domains : std::vector<fem2d_Domain*>{});
        auto working = std::make_unique<Fem2d_Sys>(2, kLaplacePath);
        working->initiation_sys(kLaplacePath, false);
        std::snprintf(working->project_folder, sizeof working->project_folder, "%s",
                      sys.project_folder);
        {
            const WorkingDomains classes(m, *working, sys.problem_type);
            const UntiedSlaves untied(m);
            fem2d_Laplace along_x;
            along_x.initialize(working.get(), &m, 2);
            along_x.setNodalBCD(outline_values(outline, dx));
            along_x.fem2d_solveLaplace(working->solution_list->first);
            fem2d_Laplace along_y;
            along_y.initialize(working.get(), &m, 1);
            along_y.setNodalBCD(outline_values(outline, dy));
            along_y.fem2d_solveLaplace(working->solution_list->first->next);
            const double* ux = along_x.getSolution();
            const double* uy = along_y.getSolution();
            const std::vector<double> before = signed_areas(m);
            for (fem2d_Point* p = m.points->head; p; p = p->next) {
                if (p->on_moving_part) {
                    p->x += dx;
                    p->y += dy;
                } else {
                    p->x += ux[p->id];
                    p->y += uy[p->id];
                }
            }
            m.unit = unit;
            refuse_folds(m, before, motion.kind, i);
        }
        m.stored_positions.push_back(positions_of(m));
    }
    mesh_->unit = unit;
    return 0;
}

double CFem2dRunWrapper::RotateMesh(const char* path, const char* settings, int n)
{
    reload_problem(path, "", nullptr, nullptr, nullptr, settings);
    Fem2d_Sys* S = coupling && !coupling->parts.empty() ? coupling->parts.front() : system;
    if (!S)
        return 0.0;
    fem2d_Motion* M = S->motion_list ? S->motion_list->head : nullptr;
    if (S->motor_optimization && M)
        M->motion_vector[10] = S->time_step * S->target_speed * 6.0;
    double a = 0.0;
    if (!motion_fixed && M) {
        const bool mortar = S->bndcd_list && S->bndcd_list->num_mortar > 0;
        if (!S->lorentz_motion && !mortar) {
            M->fem2d_sys = S;
            M->moving_band_initiation(S->bndcd_list, mesh);
        }
        if (S->problem_type == 2 && n != 0) {
            if (M->is_rotation()) {
                a = n * M->motion_vector[10] + M->motion_vector[11];
                M->period_sign = 1;
                M->rotate_moving_band(S->bndcd_list, mesh, a);
                M->rotate_sources(S->bndcd_list, mesh, 1);
            } else if (S->motion_list->head->is_translation()) {
                M->period_sign = 1;
                M->translate_moving_band(S->bndcd_list, mesh, n * M->motion_vector[3]);
            }
        }
    }
    // A motion without a matching pair has no period: the angle stays unfolded.
    const double p = M ? M->period() : 0.0;
    if (p > 0.0) {
        while (a >= p - kFoldMargin)
            a -= p;
        while (a <= -p + kFoldMargin)
            a += p;
    }
    return a;
}
