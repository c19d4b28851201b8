// The "Motion" section: rotating, translating, levitating and Lorentz-force
// motions linked to the domains they move, their domain groups, the swept
// "angle" and "displacement" parameters of stepped analyses and the time
// expression of a transverse translation. Lengths given in metres are
// stored in model units (divided by the mesh's unit).
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"

#include "ex_expression.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem_Param.h"

#include "parser_steps.h"

#include "detail/list_chain.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using planix_reader::json;

namespace {

constexpr const char* kMotionCount = "Error: The number of motions is set incorrectly!\n";
constexpr const char* kMechanics = "read rotation-mechanical coupled information \n";
constexpr const char* kBadExpression = "warning:the expression is illegel.\n";
constexpr const char* kNoMovingDomain = "No moving domain is assigned!";
constexpr int kMotionType = 4;
constexpr int kNoMovingDomainCode = 1050032;
constexpr int kMotionStepsCode = 1050037;
constexpr int kRotationSpeed = 9; // fem2d_Motion::motion_vector slot the velocity term reads
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Every domain of the mesh whose id equals id.
template <class Visit> void for_domains_with_id(const Fem2d_Mesh* mesh, int id, Visit visit)
{
    // A missing mesh or domain list visits nothing, and so does an id that no domain has, without
    // an error. Several domains may share an id, and the walk goes on after a match so that each
    // of them is visited, in list order.
    if (mesh && mesh->domains)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            if (d->id == id)
                visit(d);
}

// Fills slots 6 to 11 of motion_vector, 6 to 8 with the direction, 9 with the speed and 11 with
// the initial angle, while read_translation uses slots 0 to 3. Only "direction" is required. An
// absent optional key leaves the motion's present value as it is.
void read_rotation(fem2d_Motion& r, const json& o)
{
    if (o.contains("speed"))
        r.motion_vector[9] = o["speed"].get<double>();
    if (o.contains("rotation_angle"))
        r.set_step_delta(o["rotation_angle"].get<double>());
    if (o.contains("initial_angle"))
        r.motion_vector[11] = o["initial_angle"].get<double>();
    // Comes after "speed" so that the initial velocity replaces it in slot 9. The flag set here
    // also tells read_speed that slot 9 is in rad/s already and must not be converted from
    // degrees. All five keys are required once the object is present, since at() throws on a
    // missing one.
    if (o.contains("unknown_speed")) {
        const json& u = o["unknown_speed"];
        r.inertial_momentum = u.at("inertial_momentum").get<double>();
        r.friction_constant = u.at("friction_constant").get<double>();
        r.driving_torque = u.at("driving_torque").get<double>();
        r.initial_velocity = u.at("initial_velocity").get<double>();
        r.initial_angle_mech = u.at("initial_angle").get<double>();
        r.motion_vector[9] = r.initial_velocity;
        r.unknown_speed = true;
        std::printf("%s", kMechanics);
    }
    if (o.contains("dynamic_eccentricity"))
        r.dynamic_eccentricity = o["dynamic_eccentricity"].get<bool>();
    if (o.contains("static_eccentricity"))
        r.static_eccentricity = o["static_eccentricity"].get<bool>();
    if (o.contains("eccentricity_displacement"))
        r.eccentricity_displacement = o["eccentricity_displacement"].get<double>();
    // Writes the same step delta as "rotation_angle", so "step" wins where an object gives both.
    if (o.contains("step"))
        r.set_step_delta(o["step"].get<double>());
    const json& direction = o.at("direction");
    for (int i = 0; i < 3; ++i)
        r.motion_vector[6 + i] = direction.at(static_cast<std::size_t>(i)).get<double>();
    if (o.contains("ref_point")) {
        r.origin[0] = o["ref_point"].at(0).get<double>();
        r.origin[1] = o["ref_point"].at(1).get<double>();
    }
}

// Fills slots 0 to 2 of motion_vector with the direction and slot 3 with the speed in model units.
// With a unit of 0.001, a speed of 0.5 m/s is stored as 500. The direction is stored as given, not
// normalised, so its length scales any velocity that read_speed forms from it.
void read_translation(fem2d_Motion& r, const json& o, double unit, Fem2d_Sys& system)
{
    if (o.contains("speed"))
        r.motion_vector[3] = o["speed"].get<double>() / unit;
    const json& direction = o.at("direction");
    for (int i = 0; i < 3; ++i)
        r.motion_vector[i] = direction.at(static_cast<std::size_t>(i)).get<double>();
    if (o.contains("step"))
        r.set_fixed_step_length(o["step"].get<double>() / unit);
    if (o.contains("transverse")) {
        std::ostringstream text;
        // The parentheses make the division cover the whole expression: with a unit of 0.001,
        // "a+b" becomes "(a+b)/0.001", whereas without them only b would be divided.
        text << "(" << o["transverse"].get<std::string>() << ")/" << unit;
        r.set_transverse_text(text.str());
        // The text is stored in the motion first because the compile call reads it from there. An
        // expression that does not compile costs only a warning: has_transverse_expression is not
        // set and the rest of the motion is still read.
        if (ex::compile_expression_time_dependent(
                r.transverse_expression.get(), r.transverse_text.c_str(), system.current_time) != 0)
            std::printf("%s", kBadExpression);
        else
            r.has_transverse_expression = true;
    }
}

// The motion's speed from a "lorenz" object: "anglevelocity" of a rotation
// (rad/s, a number or a swept parameter), "velocity" or "direction" times
// the speed of a translation or levitation. The velocity term turns a
// rotation at motion_vector[9] in rad/s; without "anglevelocity" that is
// the rotation's "speed", which the file gives in degrees per unit time as
// for the band and the mortar (an unknown-speed rotation starts at its
// "initial_velocity", rad/s already).
void read_speed(fem2d_Motion& r, const json& lorenz, Fem2d_Sys& system,
                const std::map<int, int>& ids)
{
    // "anglevelocity" replaces whatever read_rotation left in slot 9, the initial velocity of an
    // unknown-speed rotation included. Without it a known speed is converted in place, so 360
    // degrees per second becomes about 6.283 rad/s. The conversion must therefore run only once
    // for a motion.
    if (r.is_rotation() && lorenz.contains("anglevelocity"))
        planix_reader::read_bound_value(&system, lorenz["anglevelocity"],
                                        r.motion_vector[kRotationSpeed], ids);
    else if (r.is_rotation() && !r.unknown_speed)
        r.motion_vector[kRotationSpeed] *= kRadiansPerDegree;
    if (!(r.is_translation() || r.is_levitation()))
        return;
    // Only the x and y components are read, so z stays 0. "velocity" takes precedence over
    // "direction", and with neither key the motion gets a zero velocity.
    double v[3] = {0.0, 0.0, 0.0};
    if (lorenz.contains("velocity")) {
        v[0] = lorenz["velocity"].at(0).get<double>();
        v[1] = lorenz["velocity"].at(1).get<double>();
    } else if (lorenz.contains("direction")) {
        v[0] = lorenz["direction"].at(0).get<double>() * r.motion_vector[3];
        v[1] = lorenz["direction"].at(1).get<double>() * r.motion_vector[3];
    }
    // The array is allocated on first use and then refilled in place, so a velocity the motion
    // already holds is overwritten rather than leaked.
    if (!r.velocity)
        r.velocity = new double[3]();
    for (int i = 0; i < 3; ++i)
        r.velocity[i] = v[i];
}

// The swept position parameter of a stepped motion, found or appended.
void bind_position_parameter(Fem2d_Sys& system, const char* name, double max, int steps)
{
    // The sample count is one above the step count because the start position is a sample too: 15
    // steps make 16 positions, and 0 steps make a single one.
    fem_Param* p = planix_reader::find_or_append_parameter(&system, name, max, steps + 1, nullptr);
    p->sampling("equal-spaced", nullptr, p->num_samples());
    // The parameter drives the system's one motion_position through this pointer, so all motions
    // bound here share that position, and the system must stay at its address while the parameter
    // is in use.
    p->is_bound = true;
    p->value_ptr = &system.motion_position;
}

} // namespace

// Must run after read_domains_json, which deletes the domains it replaces: the motions keep plain
// pointers to the domain objects. It must also follow read_parameters_json, whose parameter_ids_
// map resolves the swept parameters that a "lorenz" object refers to.
void fem2d_Parser::read_motions_json(nlohmann::json section)
{
    const int num = section.at("num").get<planix_reader::Int>();
    // A count of zero or less is no error here: the section is skipped and a motion list already
    // in the system stays in place.
    if (num <= 0)
        return;
    const int n = planix_reader::counted_items(section, kMotionCount);
    const json& items = section["items"];
    auto* list = new fem2d_MotionList();
    list->count = n;
    // The nodes are freed before the list that holds them. A system that shares its model does not
    // free the old list but only lets go of its pointer.
    if (system->motion_list && !system->shares_model) {
        planix_detail::delete_chain(system->motion_list->head);
        delete system->motion_list;
    }
    system->motion_list = list;
    const double unit = mesh->unit;
    for (int i = 0; i < n; ++i) {
        const json& item = items.at(static_cast<std::size_t>(i));
        auto* r = new fem2d_Motion();
        // The motion joins the list before its fields are read, so it stays reachable through the
        // system if a later key is missing and the JSON library throws.
        planix_detail::append_to_chain(list->head, list->tail, r);
        r->kind = item.at("id").get<planix_reader::Int>();
        if (item.contains("name"))
            r->set_name(item["name"].get<std::string>().c_str());
        const int num_moving = item.at("num_mov_domains").get<planix_reader::Int>();
        if (num_moving == 0)
            throw yException2D(kMotionType, kNoMovingDomainCode, "%s", kNoMovingDomain);
        const json& moving = item.at("mov_domains");
        // The link goes both ways: the motion lists the domain and the domain points back to its
        // motion. A domain named by two motions is in both lists, and its set_motion call from the
        // later one comes last.
        for (int j = 0; j < num_moving; ++j)
            for_domains_with_id(mesh,
                                moving.at(static_cast<std::size_t>(j)).get<planix_reader::Int>(),
                                [r](fem2d_Domain* d) {
                                    r->moving_domains.push_back(d);
                                    d->set_motion(r);
                                });
        if (item.contains("remesh")) {
            r->set_remesh(item["remesh"].get<bool>());
            // Runs once the moving domains have been collected, but before any background domains
            // are read. A nonzero "mesh_deformation" below makes the same call.
            if (r->remesh())
                r->build_motion_domain_groups(system, mesh);
        }
        if (item.contains("mesh_deformation")) {
            r->set_mesh_deformation(item["mesh_deformation"].get<planix_reader::Int>());
            if (r->mesh_deformation != 0) {
                r->set_deforming(true);
                r->build_motion_domain_groups(system, mesh);
            }
        }
        if (item.contains("num_bg_domains")) {
            const int num_bg = item["num_bg_domains"].get<planix_reader::Int>();
            const json& bg = item.at("bg_domains");
            for (int k = 0; k < num_bg; ++k)
                for_domains_with_id(mesh,
                                    bg.at(static_cast<std::size_t>(k)).get<planix_reader::Int>(),
                                    [r](fem2d_Domain* d) { r->background_domains.push_back(d); });
        }
        const std::string type = item.at("type").get<std::string>();
        if (item.contains("steps_motion"))
            r->steps_motion = item["steps_motion"].get<planix_reader::Int>();
        if (item.contains("fixed_step"))
            r->set_fixed_step();
        // A stepped motion needs steps_motion + 1 samples, so the step count itself must stay
        // below kMaxSamples. The check stands before the type branches because they pass the count
        // on to the position parameter.
        if (r->steps_motion < 0 || r->steps_motion >= planix_reader::kMaxSamples)
            throw yException2D(kMotionType, kMotionStepsCode, "motion %d has %d steps", r->kind,
                               r->steps_motion);
        if (type == "rotation") {
            r->set_rotation();
            if (item.contains("rotation")) {
                read_rotation(*r, item["rotation"]);
                // The sweep ends at the total angle: a step delta of 2 with 15 steps gives a
                // maximum of 30. The product needs the step that read_rotation has just stored,
                // and steps_motion from further up.
                if (!system->sys_flags[0]) {
                    bind_position_parameter(*system, "angle", r->step_delta() * r->steps_motion,
                                            r->steps_motion);
                    r->has_sampling_parameter = true;
                    system->parameter_bound = true;
                }
            }
        } else if (type == "translation") {
            r->set_translation();
            if (item.contains("translation"))
                read_translation(*r, item["translation"], unit, *system);
            // A fixed-step translation gets its "displacement" parameter even when sys_flags[0] is
            // set, which a rotation does not. With a step of 0.5 model units and 20 steps the
            // maximum is 10, over 21 samples.
            if (!system->sys_flags[0] || r->is_fixed_step)
                bind_position_parameter(*system, "displacement", r->step * r->steps_motion,
                                        r->steps_motion);
        } else if (type == "levitation") {
            r->set_levitation();
            if (item.contains("levitation"))
                r->mass = item["levitation"].at("mass").get<double>();
        }
        if (item.contains("lorenz")) {
            const json& lorenz = item["lorenz"];
            // These keys can change the kind that "type" has set. They are tested before
            // read_speed, which picks the rotation or the translation path by the motion's kind.
            if (lorenz.contains("translation"))
                r->set_translation();
            if (lorenz.contains("rotation"))
                r->set_rotation();
            if (lorenz.contains("levitation"))
                r->set_levitation();
            if (item.contains("unknown_speed"))
                r->lorentz_unknown_speed = true;
            read_speed(*r, lorenz, *system, parameter_ids_);
            // The loop walks a temporary copy of the list, which lives until the loop ends, and
            // looks the domains up again by id.
            for (const fem2d_Domain* m : std::vector<fem2d_Domain*>(r->moving_domains))
                for_domains_with_id(mesh, m->id, [r](fem2d_Domain* d) {
                    d->set_motion(r);
                    d->set_lorenz();
                });
            system->lorentz_motion = true;
        }
        // Separate from the "unknown_speed" object inside "rotation", and it needs all seven keys.
        // Its mass replaces the one a levitation has read.
        if (item.contains("unknown_speed")) {
            const json& u = item["unknown_speed"];
            r->mass = u.at("mass").get<double>();
            r->damping_coeff = u.at("damping_coeff").get<double>();
            r->elastic_coeff = u.at("elastic_coeff").get<double>();
            r->external_F = u.at("external_F").get<double>();
            r->initial_v0 = u.at("initial_v0").get<double>();
            r->initial_x0 = u.at("initial_x0").get<double>();
            r->thickness = u.at("thickness").get<double>();
            // The system holds a single thickness, so the last motion with this object decides it.
            system->thickness = r->thickness;
            r->motion_vector[3] = r->initial_v0;
        }
    }
}
