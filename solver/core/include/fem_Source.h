// Source record of the model: Sorvix's source record with the members the
// solvers add (distributed values, terminal flag, direction, turns, group
// id) and the values of the expression variables "t", "x", "y", "z" that
// compiled source expressions read by reference. The solver libraries read
// the members directly, so their order is fixed. The four arrays are owned;
// copies share them and the last copy releases them.
#pragma once

#include "KORSourceData.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvex_detail {
template <class T> class SharedArray;
} // namespace corvex_detail

class fem_Source : public KORSource::KORSourceData {
public:
    double* local_values; // distributed values (new[]), owned
    double* local_x;      // components of a distributed vector value (new[]), owned
    double* local_y;
    double* local_z;
    bool terminal_flag;
    int direction_sign; // +1 or -1
    int source_turns;
    std::int16_t group; // conductor-group id; -1 none
    double time;        // expression variable "t"
    double pos_x;       // expression variables "x", "y", "z"
    double pos_y;
    double pos_z;

    fem_Source();
    explicit fem_Source(int dimension);
    fem_Source(const fem_Source& other);
    fem_Source& operator=(const fem_Source& other);
    ~fem_Source();

    int type() const { return source_type; }
    void set_type(int kind) { source_type = kind; }
    // The name pointer is stored, not copied; the record never frees it.
    char* get_name() const { return source_name; }
    void set_name(char* text) { source_name = text; }
    double s_value() const { return scalar_value; }
    void set_value(double v) { scalar_value = v; }
    // vector_value[i] = v for i in 0..2; other i are ignored.
    void set_value(int i, double v)
    {
        if (i >= 0 && i < 3)
            vector_value[i] = v;
    }
    int coord_sys() const { return coord_system; }
    bool is_phase() const { return phase_flag; }
    double s_phase() const { return phase_deg; }
    int coil_type() const { return coil_kind; }
    int connection_type() const { return connection_kind; }
    int num_turns() const { return turns; }
    int direction() const { return direction_code; }
    int num_parallel_paths() const { return parallel_paths; }
    int num_input_output_pair() const { return io_pairs; }
    bool is_expr() const { return expr_flag; }
    int panel_related_dom_id() const { return panel_domain_id; }
    bool is_time_dependent() const { return time_dependent_flag; }

    bool is_terminal() const { return terminal_flag; }
    void set_isterminal() { terminal_flag = true; }
    int s_direction() const { return direction_sign; }
    void set_direction(double v) { direction_sign = v > 0.0 ? 1 : -1; }
    int s_turns() const { return source_turns; }
    int group_id() const { return group; }
    void set_group_id(int id) { group = static_cast<std::int16_t>(id); } // keeps the low 16 bits
    // time = t; when pos is given, the position = pos[0..2].
    void update_time_space(double t, const double* pos);

    // Id queries by model dimension: in 2-D a domain is a face and a panel an
    // edge, in 3-D a domain is a volume and a panel a face. Any other
    // dimension answers with the dimension value and adds nothing.
    int domain_id() const;
    int panel_id() const;
    void set_domain_id(int id);
    void set_panel_id(int id);
    int is_panel_id(int id) const;
    // 2-D currents and current densities with reference faces: +1 on the
    // positive side, -1 on the negative side, else 0; otherwise 1 or 0.
    int is_domain_id(int id) const;

    int input_domain(int i) const { return KORSourceData::input_domain(i); }
    int output_domain(int i) const { return KORSourceData::output_domain(i); }
    int input_panel(int i) const { return input_face(i); }
    int output_panel(int i) const { return output_face(i); }
    void set_string_type(const char* text) { KORSourceData::set_string_type(text); }
    std::string exp_s_string() const { return KORSourceData::exp_s_string(); }
    void set_exp_s_string(std::string text) { KORSourceData::set_exp_s_string(std::move(text)); }
    void update_exp_s() { KORSourceData::update_exp_s(); }

    // The value at the stored time, with expressions at the bound variables;
    // value(double) and value(int) of the base stay callable.
    using KORSourceData::value;
    double value() const { return KORSourceData::value(time); }
    double value(int i) const { return KORSourceData::value(i); }

    // Compiles the source's expressions in "t", "x", "y", "z" (bound to
    // time and the position) and pi. Returns 0, or the base's error code
    // with its error_message() set.
    int compile_expressions_initial();

    // out[0] = the value at the stored time; with a phase p, and omega >= 0,
    // out[0] = v cos(omega t + p); with omega < 0 the phasor
    // (v cos p, v sin p) goes to out[0], out[1]. out[1] is otherwise left.
    void local_evaluation(double omega, double t, double out[2]) const;

private:
    void set_own_defaults();
    void copy_own(const fem_Source& other);
    void share_arrays(const fem_Source& other);
    void release_arrays();

    // Release guards of the four arrays, in member order; made on the first copy.
    mutable std::unique_ptr<corvex_detail::SharedArray<double>[]> array_owners_;
};
