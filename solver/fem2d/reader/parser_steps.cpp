// Shared steps of the problem reader and the machine settings of the
// problem file ("motor", "nr_sym", "thickness", "Motor_optimization",
// "launcher"), which derive frequency, target speed and time step from one
// another.
#include "parser_steps.h"

#include "Fem2d_Sys.h"

#include "fem2d_Coupling.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem_Param.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace planix_reader {

namespace {

constexpr int kPeriodSteps = 100;    // time steps per electrical period
constexpr int kResampledCount = 101; // samples of every swept parameter but "time"
constexpr double kSecondsPerMinute = 60.0;

// Drive modes of "working condition", compared exactly.
constexpr double kSpeedGiven = 1.0;
// The frequency is the input here and the speed is derived from it; in mode 1 it is the reverse.
constexpr double kFrequencyGiven = 2.0;
constexpr double kMapSpeed = 4.0;

// Each group is optional, but inside a group that is present a missing key throws, except for
// those tested with contains. With single false, the conductor count, the motor mode and the map
// parameters are left out.
void read_groups(Fem2d_Sys* s, const json& o, bool single)
{
    if (o.contains("Coe_empirical")) {
        const json& g = o["Coe_empirical"];
        s->k_c = g.at("K_c").get<double>();
        s->k_e = g.at("K_e").get<double>();
        s->k_h = g.at("K_h").get<double>();
    }
    if (o.contains("optimization parameter")) {
        const json& g = o["optimization parameter"];
        s->stator_split_ratio = g.at("StatorSplitRatio").get<double>();
        s->yoke_height_ratio = g.at("YokeHeightRatio").get<double>();
        s->pole_arc_coefficient = g.at("PoleArcCoefficient").get<double>();
    }
    if (o.contains("Global parameter")) {
        const json& g = o["Global parameter"];
        s->thickness = g.at("motor_length").get<double>();
        s->pole_pairs = g.at("pole_pair_number").get<int>();
        s->sector_number = g.at("sector_number").get<int>();
        s->winding_resistance = g.at("winding_resistance").get<double>();
        s->half_turn_length = g.at("half_turn_length").get<double>();
        if (single && g.contains("cond_p_slot"))
            s->cond_per_slot = g["cond_p_slot"].get<int>();
    }
    if (o.contains("working condition")) {
        const json& g = o["working condition"];
        s->drive_mode = g.at("Drive_mode").get<double>();
        if (single && g.contains("Motor_mode"))
            s->motor_mode = g["Motor_mode"].get<int>();
        s->target_torque = g.at("Target_torque").get<double>();
        s->target_speed = g.at("Target_speed").get<double>();
        s->target_current = g.at("Target_current").get<double>();
        s->target_theta = g.at("Target_thet").get<double>();
        s->frequency = g.at("Target_frequency").get<double>();
    }
    if (single && o.contains("Map parameter")) {
        const json& g = o["Map parameter"];
        s->cal_method = g.contains("Cal_method") ? g["Cal_method"].get<int>() : 1;
        s->e0_speed = g.at("E0_speed").get<double>();
        s->ldlq_speed = g.at("LdLq_speed").get<double>();
        s->flux_d0_i_num = g.at("flux_d0_I_num").get<int>();
        s->i_down = g.at("I_down").get<double>();
        s->i_up = g.at("I_up").get<double>();
        s->i_num = g.at("I_num").get<int>();
    }
}

// Steps of a period for the first motion and 101 samples for every swept
// parameter but "time".
void resample(Fem2d_Sys* s)
{
    // A system without a motion is accepted and only has its parameters resampled.
    if (fem2d_Motion* m = first_motion(s))
        m->steps_motion = kPeriodSteps;
    for (fem_Param* p : s->parameters)
        if (p && !(p->name() && std::strcmp(p->name(), "time") == 0))
            p->resampling_with_different_nr_samples(kResampledCount);
}

void read_single_optimization(Fem2d_Sys* s, const json& o)
{
    s->motor_optimization = true;
    read_groups(s, o, true);
    if (o.contains("write_solution"))
        s->write_solution = o["write_solution"].get<bool>();
    // Taken after read_groups, which may just have set pole_pairs.
    const double pairs = s->pole_pairs;
    if (s->drive_mode == kSpeedGiven) {
        // Revolutions per minute times pole pairs over 60 gives hertz: 1500 with 4 pairs is 100
        // Hz. The next branch inverts this, 100 * 60 / 4 = 1500.
        s->frequency = s->target_speed * pairs / kSecondsPerMinute;
    } else if (s->drive_mode == kFrequencyGiven) {
        s->target_speed = s->frequency * kSecondsPerMinute / pairs;
    } else if (s->drive_mode == kMapSpeed) {
        // Same formula, but with the speed from the map parameters; Target_speed is not used.
        s->frequency = s->ldlq_speed * pairs / kSecondsPerMinute;
        s->sys_flags[0] = true;
    } else {
        // Other modes derive nothing and leave the steps and samples alone.
        return;
    }
    // One electrical period split into equal steps: at 100 Hz the period is 0.01 s and the step
    // 0.0001 s.
    s->time_step = (1.0 / s->frequency) / kPeriodSteps;
    resample(s);
}

// Counterpart for coupled problems: the settings go to the first part, not to main. Without a
// coupling or parts the section is ignored.
void read_coupled_optimization(Fem2d_Sys* main, fem2d_Coupling* coupling, const json& o)
{
    if (!coupling || coupling->parts.empty())
        return;
    Fem2d_Sys* part = coupling->parts[0];
    part->motor_optimization = true;
    read_groups(part, o, false);
    if (o.contains("write_solution")) {
        const bool write = o["write_solution"].get<bool>();
        part->write_solution = write;
        if (coupling->parts.size() > 1)
            coupling->parts[1]->write_solution = write;
    }
    if (part->drive_mode == kSpeedGiven) {
        part->frequency = part->target_speed * part->pole_pairs / kSecondsPerMinute;
    } else if (part->drive_mode == kFrequencyGiven) {
        // Main takes over the frequency in this mode only.
        main->frequency = part->frequency;
        part->target_speed = part->frequency * kSecondsPerMinute / part->pole_pairs;
    }
    // Unlike the single case, this also runs for other drive modes, with the frequency the part
    // already holds, for example the one read as Target_frequency.
    part->time_step = (1.0 / part->frequency) / kPeriodSteps;
    resample(part);
}

} // namespace

// Converts a JSON number to int with a range check instead of letting it wrap. Each stored kind is
// tested in its own type, as a cast to int first would hide the overflow.
void from_json(const json& j, Int& out)
{
    constexpr double kLow = std::numeric_limits<int>::min();
    constexpr double kHigh = std::numeric_limits<int>::max();
    // Has to come before the signed test, because the library also reports unsigned numbers as
    // integers, and a value above the int64 range would turn negative there.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw json::out_of_range::create(406, "integer " + j.dump() + " does not fit an int",
                                             &j);
        out.value = static_cast<int>(v);
    } else if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw json::out_of_range::create(406, "integer " + j.dump() + " does not fit an int",
                                             &j);
        out.value = static_cast<int>(v);
    } else if (j.is_number_float()) {
        const double d = j.get<double>();
        // Fractions are cut towards zero, so the limits lie one beyond the int range: 2147483647.9
        // passes and becomes 2147483647, while 2147483648.0 is refused. The negated form also
        // refuses NaN, for which both comparisons are false.
        if (!(d > kLow - 1.0 && d < kHigh + 1.0))
            throw json::out_of_range::create(406, "number " + j.dump() + " does not fit an int",
                                             &j);
        out.value = static_cast<int>(d);
    } else {
        // Left to the library, which converts a boolean and throws for strings, arrays, objects
        // and null.
        out.value = j.get<int>();
    }
}

char* copy_name(const std::string& text)
{
    // The parentheses zero the array, so the text is followed by four zero bytes. The caller
    // receives the array and it must be released with delete[].
    char* copy = new char[text.size() + 4]();
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Returns how many items the caller may read. A differing num only prints the given line: num 2
// with 3 items returns 2, and a negative num returns 0. With num 4 and 3 items, at(3) throws.
int counted_items(const json& section, const char* count_error_line)
{
    const int num = section.at("num").get<Int>();
    const json& items = section.at("items");
    const std::size_t size = items.is_array() ? items.size() : 0;
    if (num < 0 || static_cast<std::size_t>(num) != size)
        std::printf("%s", count_error_line);
    if (num > 0 && static_cast<std::size_t>(num) > size)
        (void)items.at(size); // the JSON library's error for the first missing item
    return num > 0 ? num : 0;
}

// Accepts either a plain number or an object whose "param" names a parameter. If no parameter has
// the id, field keeps its value.
void read_bound_value(Fem2d_Sys* system, const json& value, double& field, const ParameterIds& ids)
{
    if (!value.is_object() || !value.contains("param")) {
        field = value.get<double>();
        return;
    }
    const int given = value["param"].get<Int>();
    const auto mapped = ids.find(given);
    // Ids missing from the map are used as they stand in the file.
    const int id = mapped == ids.end() ? given : mapped->second;
    for (fem_Param* p : system->parameters)
        if (p && p->id == id) {
            p->is_bound = true;
            field = p->sample(0);
            // The parameter keeps the address of field, so the object holding it must stay in
            // place for as long as the parameter uses the pointer.
            p->value_ptr = &field;
        }
}

int next_parameter_id(const Fem2d_Sys* system)
{
    // Must be called before the new parameter is appended: with 3 present it gives 4. The result
    // is unused only while the existing ids run from 1 without gaps.
    return static_cast<int>(system->parameters.size()) + 1;
}

// Looks a parameter up by its exact name. One that exists is returned unchanged, with max and
// n_samples ignored; created tells the caller which case occurred.
fem_Param* find_or_append_parameter(Fem2d_Sys* system, const char* name, double max, int n_samples,
                                    bool* created)
{
    if (created)
        *created = false;
    for (fem_Param* p : system->parameters)
        if (p && p->name() && std::strcmp(p->name(), name) == 0)
            return p;
    auto* p = new fem_Param();
    p->id = next_parameter_id(system);
    p->set_name(name);
    p->set_min(0.0);
    p->set_max(max);
    p->set_num_samples(n_samples);
    system->parameters.push_back(p);
    if (created)
        *created = true;
    return p;
}

void read_machine_settings(Fem2d_Sys* system, fem2d_Coupling* coupling, const json& root,
                           const ParameterIds& ids)
{
    if (root.contains("motor")) {
        system->is_motor = true;
        const json& motor = root["motor"];
        // Binding searches the system's parameters, so these must have been read before this
        // function is called.
        read_bound_value(system, motor.at("eangle"), system->eangle, ids);
        read_bound_value(system, motor.at("edelta"), system->edelta, ids);
    }
    if (root.contains("nr_sym"))
        system->sector_number = root["nr_sym"].get<Int>();
    if (root.contains("thickness"))
        system->thickness = root["thickness"].get<double>();
    // Comes after "nr_sym" and "thickness", so in the uncoupled case a "Global parameter" group
    // overrides both values.
    if (root.contains("Motor_optimization")) {
        const bool coupled = root.contains("coupling") && root["coupling"].get<bool>();
        if (coupled)
            read_coupled_optimization(system, coupling, root["Motor_optimization"]);
        else
            read_single_optimization(system, root["Motor_optimization"]);
    }
}

void read_launcher(Fem2d_Sys* system, const json& root)
{
    if (!root.contains("launcher"))
        return;
    system->launcher = true;
    const json& launcher = root["launcher"];
    if (launcher.contains("fixed_mesh_size"))
        if (fem2d_Motion* m = first_motion(system))
            m->set_fixed_step_length(launcher["fixed_mesh_size"].get<double>());
}

// Gives null for a missing system, a missing list or an empty one, so callers need a single test.
fem2d_Motion* first_motion(const Fem2d_Sys* system)
{
    return system && system->motion_list ? system->motion_list->head : nullptr;
}

} // namespace planix_reader
