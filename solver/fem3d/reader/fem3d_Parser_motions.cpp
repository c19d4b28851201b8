// The "Motion" section: one fem3d_Motion per item, chained into the system's
// motion list, with the sweep parameter ("angle" or "displacement") that
// steps a motion of a static problem, and the Lorentz settings of moving
// conductors. A "mov_domains" entry is refused when it names no domain or a
// domain already listed, so a domain never moves twice per step and a typing
// slip never leaves a part at rest.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "reader/detail/json_items.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using voluna::reader::json;
using voluna::reader::to_int;

namespace {

constexpr const char* kMotionCount = "Error: The number of motions is set incorrectly!\n";
constexpr int kNoDomainType = 4;
constexpr int kNoDomainCode = 1050032;
constexpr const char* kNoDomain = "No moving domain is assigned!";
constexpr int kBadDomainType = 4;
constexpr int kBadDomainCode = 1050032;

void read_vector(const json& values, double out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = values.at(static_cast<std::size_t>(k)).get<double>();
}

fem3d_Point* read_point(const json& values)
{
    double c[3];
    read_vector(values, c);
    auto* p = new fem3d_Point;
    p->set_coor(c[0], c[1], c[2]);
    return p;
}

// The domain of the mesh with the given id, or null.
fem3d_Domain* domain_by_id(const Fem3d_Mesh* mesh, int id)
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

// "mov_domains": the first `count` entries, each naming one domain of the
// mesh not yet listed.
void read_moving_domains(const json& item, int count, const Fem3d_Mesh* mesh, fem3d_Motion& m,
                         bool assign)
{
    const json& ids = item.at("mov_domains");
    for (int j = 0; j < count; ++j) {
        const int id = to_int(ids.at(static_cast<std::size_t>(j)));
        fem3d_Domain* d = domain_by_id(mesh, id);
        if (d == nullptr)
            throw yException3D(kBadDomainType, kBadDomainCode,
                               "motion %d: moving domain %d (entry %d) is no domain of the mesh",
                               m.kind, id, j);
        if (std::find(m.domains.begin(), m.domains.end(), d) != m.domains.end())
            throw yException3D(kBadDomainType, kBadDomainCode,
                               "motion %d: moving domain %d is listed twice", m.kind, id);
        m.domains.push_back(d);
        if (assign)
            d->set_motion(&m);
    }
}

// The rotation object: speed, step angle, axis and reference point.
void read_rotation(const json& r, fem3d_Motion& m, bool rotation_angle_sets_speed)
{
    if (r.contains("speed"))
        m.rotation_speed = r.at("speed").get<double>();
    if (r.contains("rotation_angle")) {
        m.step_angle = r.at("rotation_angle").get<double>();
        if (rotation_angle_sets_speed)
            m.rotation_speed = m.step_angle;
    }
    read_vector(r.at("direction"), m.axis);
    if (r.contains("ref_point")) {
        delete m.ref_point;
        m.ref_point = nullptr;
        m.ref_point = read_point(r.at("ref_point"));
    }
}

int next_parameter_id(const Fem3d_Sys& sys)
{
    int id = 0;
    for (const fem_Param* p : sys.parameters)
        if (p)
            id = std::max(id, p->id);
    return id + 1;
}

// A new parameter `name` over [0, max] with steps + 1 samples, appended.
fem_Param* append_parameter(Fem3d_Sys& sys, const char* name, double max, int steps)
{
    auto p = std::make_unique<fem_Param>();
    p->id = next_parameter_id(sys);
    p->set_name(name);
    p->set_min(0.0);
    p->set_max(max);
    p->set_num_samples(steps + 1);
    sys.parameters.push_back(p.get());
    sys.num_parameters = static_cast<int>(sys.parameters.size());
    return p.release();
}

// The parameter that drives the motion value: is_bound marks it used and
// param_aux[0] marks it as driving a motion.
void bind_to_motion(fem_Param& p, double* target)
{
    p.is_bound = true;
    p.param_aux[0] = 1;
    p.value_ptr = target;
}

// The sweep of a static problem: the parameter named `name`, or a new one.
void sweep_parameter(Fem3d_Sys& sys, fem3d_Motion& m, const char* name, double max)
{
    fem_Param* p = nullptr;
    for (fem_Param* q : sys.parameters)
        if (q && q->name() && std::string(q->name()) == name && p == nullptr)
            p = q;
    if (p == nullptr)
        p = append_parameter(sys, name, max, m.steps);
    p->sampling("equal-spaced", nullptr, 0);
    bind_to_motion(*p, &sys.motion_value);
    m.parametric = true;
    sys.parameter_bound = true;
}

// The Lorentz kinds named in the object, then its velocities; the moving
// domains become Lorentz domains with the velocity (translation) of the
// motion.
void read_lorenz(const json& lorenz, Fem3d_Sys& sys, const Fem3d_Mesh* mesh, fem3d_Motion& m)
{
    if (lorenz.contains("translation"))
        m.set_translation();
    if (lorenz.contains("rotation"))
        m.set_rotation();
    if (lorenz.contains("levitation"))
        m.set_levitation();
    m.set_lorenz(lorenz, sys.parameters);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr;
         d = d->next) {
        if (!m.is_motion_domain(d->id))
            continue;
        d->set_motion(&m);
        d->set_lorenz();
        if (m.velocity != nullptr) {
            if (d->lorenz_velocity == nullptr)
                d->lorenz_velocity = new double[3];
            for (int k = 0; k < 3; ++k)
                d->set_lorenz_v(m.velocity[k], k);
        }
        d->lorenz_angular_velocity = m.anglevelocity;
    }
    sys.lorenz_gauge = true;
}

void read_identity(const json& item, fem3d_Motion& m)
{
    m.kind = to_int(item.at("id"));
    if (item.contains("name"))
        m.set_name(item.at("name").get<std::string>().c_str());
}

// The section's items, each into a new motion chained at the tail of the
// target's motion list (made when missing) before it is read.
void each_motion(const json& section, Fem3d_Sys& target,
                 const std::function<void(const json&, fem3d_Motion&)>& read)
{
    const int n = voluna::reader::counted_items(section, kMotionCount);
    if (n <= 0)
        return;
    if (target.motions == nullptr)
        target.motions = new fem3d_MotionList;
    fem3d_MotionList& list = *target.motions;
    list.count = n;
    for (int i = 0; i < n; ++i) {
        const json& item = voluna::reader::item_at(section, i);
        auto owned = std::make_unique<fem3d_Motion>();
        fem3d_Motion& m = *owned;
        (list.tail ? list.tail->next : list.head) = owned.release();
        list.tail = &m;
        read(item, m);
    }
}

// One item of the section into m.
void read_motion(const json& item, Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Motion& m)
{
    read_identity(item, m);
    const int moving = to_int(item.at("num_mov_domains"));
    if (moving == 0)
        throw yException3D(kNoDomainType, kNoDomainCode, "%s", kNoDomain);
    if (moving > 0)
        read_moving_domains(item, moving, mesh, m, true);
    if (item.contains("num_bg_domains") && to_int(item.at("num_bg_domains")) > 0)
        (void)item.at("bg_domains").get<json::array_t>();
    const std::string type = item.at("type").get<std::string>();
    if (item.contains("steps_motion"))
        m.steps = to_int(item.at("steps_motion"));
    if (item.contains("remesh")) {
        m.set_remesh(item.at("remesh").get<bool>());
        if (m.remesh())
            m.build_mv_groups(sys, mesh);
    } else if (item.contains("slip_boundary")) {
        m.set_slip_boundary(item.at("slip_boundary").get<bool>());
    }
    const bool steady = !sys->sys_flags[0];
    if (type == "rotation") {
        m.set_rotation();
        if (item.contains("rotation")) {
            read_rotation(item.at("rotation"), m, true);
            m.set_local_coordinate_type();
        }
        if (steady)
            sweep_parameter(*sys, m, "angle", m.steps * m.step_angle);
    } else if (type == "translation") {
        m.set_translation();
        if (item.contains("translation")) {
            const json& t = item.at("translation");
            if (t.contains("speed"))
                m.translation_step = t.at("speed").get<double>() / mesh->scaling_factor;
            read_vector(t.at("direction"), m.axis);
            if (t.contains("ref_point")) {
                delete m.ref_point;
                m.ref_point = nullptr;
                m.ref_point = read_point(t.at("ref_point"));
            }
        }
        if (steady && mesh->subproblem < 0)
            sweep_parameter(*sys, m, "displacement", m.steps * m.translation_step);
    }
    if (item.contains("lorenz"))
        read_lorenz(item.at("lorenz"), *sys, mesh, m);
}

} // namespace

void fem3d_Motion::set_lorenz(const json& lorenz, std::vector<fem_Param*> params)
{
    if (is_rotation()) {
        const json& w = lorenz.at("anglevelocity");
        if (w.is_object() && w.contains("param")) {
            const int id = to_int(w.at("param"));
            for (fem_Param* p : params)
                if (p && p->id == id) {
                    anglevelocity = p->sample(0);
                    bind_to_motion(*p, &anglevelocity);
                }
        } else {
            anglevelocity = w.get<double>();
        }
    }
    if (is_translation() || is_levitation()) {
        auto v = std::make_unique<double[]>(3);
        read_vector(lorenz.at("velocity"), v.get());
        delete[] velocity;
        velocity = v.release();
    }
}

void fem3d_Parser::read_motions_json(json section)
{
    each_motion(section, *sys,
                [&](const json& item, fem3d_Motion& m) { read_motion(item, sys, mesh, m); });
}

void fem3d_Parser::read_motions_json_cp_ms_elst(json section)
{
    // This build reads no coupling record: the parser's system stands for
    // the coupling's first system.
    Fem3d_Sys* first = sys;
    each_motion(section, *first, [&](const json& item, fem3d_Motion& m) {
        read_identity(item, m);
        const int moving = to_int(item.at("num_mov_domains"));
        if (moving > 0)
            read_moving_domains(item, moving, mesh, m, false);
        const std::string type = item.at("type").get<std::string>();
        if (item.contains("steps_motion"))
            m.steps = to_int(item.at("steps_motion"));
        if (type != "rotation")
            return;
        m.set_rotation();
        if (item.contains("rotation"))
            read_rotation(item.at("rotation"), m, false);
        fem_Param* p = append_parameter(*first, "angle", m.steps * m.step_angle, m.steps);
        p->sampling("uniform", nullptr, 0);
        bind_to_motion(*p, &first->motion_value);
        first->parameter_bound = true;
    });
}
