// Source record of the Sorvix layer: one excitation (current, voltage,
// current density, magnet, force, ...) read from a problem-file item. The
// leading public members are read directly by the solver libraries, in
// this order, the kind first. The record owns the name it parsed, its
// expression texts and compiled forms, its id sets and its distributed
// values; a name given through the members by a caller is never freed here.
#pragma once

#include "LocalData.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace exprtk {
template <typename T> class symbol_table;
} // namespace exprtk

namespace sorvix::detail {
struct CompiledSourceExpressions;
struct CompiledSourceExpressionsDeleter {
    void operator()(CompiledSourceExpressions* compiled) const;
};
} // namespace sorvix::detail

namespace KORSource {

class KORSourceData {
public:
    int source_type = 0; // kind id of the shared kind table (1 Current, 2 Voltage, ...); 0 unknown
    char* source_name = nullptr;
    double scalar_value = 0.0;
    double vector_value[3] = {0.0, 0.0, 0.0};
    int dimension = 2;    // model dimension, 2 or 3
    int coord_system = 0; // 0 Cartesian, 1 cylindrical
    bool phase_flag = false;
    double phase_deg = 0.0;
    int coil_kind = 0;
    int connection_kind = 0; // 1: sub-groups connected in parallel
    int turns = 1;
    int direction_code = 1;
    int parallel_paths = 1;
    int io_pairs = 0; // input/output terminal pairs
    bool expr_flag = false;
    int panel_domain_id = -1; // domain the source's panels belong to (the first "dom_id"); -1 none
    bool time_dependent_flag = false;
    int v_type =
        0; // value kind of the kind table's "v_type" words (0 scalar const ... 5 distribution)
    int sub_group_count = 0;   // sub-groups of a coil (one per input/output pair)
    int circuit_flag = 0;      // set by a reader that made circuit entries for the source
    double length_scale = 1.0; // metres per input length unit, as given to the parser

    KORSourceData();
    ~KORSourceData();
    // Copies leave the compiled expressions behind: they are bound to the
    // original's variables. Compile the copy again to evaluate it.
    KORSourceData(const KORSourceData& other);
    KORSourceData& operator=(const KORSourceData& other);

    // Sets source_type from a kind name ("Current", "Coil2d", ...). Returns 0,
    // or 1 with source_type 0 when the name is null or unknown.
    int set_string_type(const char* kind_name);

    // Fills the record from an item's value object; unit_scale is metres per
    // input length unit. The item's values are SI; a 2-D record stores a
    // domain current density times unit_scale^2, a magnetisation times
    // unit_scale, a surface traction times unit_scale^2 and a body force
    // times unit_scale^3 (as the 2-D integrals take them); a 3-D record keeps
    // SI. Returns 0, or a positive code with the record left unchanged and
    // error_message() saying why. Never throws.
    int parsefromJsonSolver(nlohmann::json value, double unit_scale);
    const std::string& error_message() const { return error_; }

    bool is_terminal() const { return terminal_; }
    int value_type() const { return v_type; }
    const LocalData& getData() const { return local_data_; }

    // The value at `time`: the expression at the bound variables' current
    // values, a table interpolated at time, otherwise scalar_value.
    double value(double time) const;
    // Component i (0..2) of a vector value; 0 for any other i.
    double value(int i) const;

    std::string exp_s_string() const { return exp_s_; }
    void set_exp_s_string(std::string text);
    // Stores the compiled expressions' current values in scalar_value /
    // vector_value.
    void update_exp_s();
    // Compiles the expression texts against `table` (which must hold the
    // variables the texts use). Returns 0, or 1 with error_message() set and
    // no compiled form kept.
    int compile_expression(exprtk::symbol_table<double>& table);
    bool is_compiled() const { return compiled_ != nullptr; }

    // Id sets. In a 2-D model domains are faces and panels edges; in a 3-D
    // model domains are volumes and panels faces. Heads are -1 when empty.
    int head_face_id() const;
    int head_domain_id() const;
    int head_edge_id() const;
    void add_related_face(int id);
    void add_related_domain(int id);
    void add_related_edge(int id);
    bool is_src_face_id(int id) const;
    bool is_src_domain_id(int id) const;
    bool is_src_edge_id(int id) const;

    // Reference faces of a two-sided coil ("geo_id_pos", "geo_id_neg").
    int ref_faces_positive_size() const { return static_cast<int>(ref_faces_pos_.size()); }
    int ref_faces_negative_size() const { return static_cast<int>(ref_faces_neg_.size()); }
    bool is_face_pos_id(int id) const;
    bool is_face_neg_id(int id) const;

    // Terminal pair i of a 3-D terminal source; -1 when i is out of range or
    // the side is unused. Domain ids count from 1; pair i's input domain is
    // the i-th of a "dom_id" list (one per "geo_id"), or the one "dom_id".
    int input_face(int i) const;
    int output_face(int i) const;
    int input_domain(int i) const;
    int output_domain(int i) const;

    // Conductor-group ids of the sub-groups; -1 until set.
    void sub_group_id_initial();
    int sub_group_id(int k) const;
    void set_sub_group_id(int i, int group); // out-of-range i is ignored

private:
    struct TerminalPair {
        int input_face, input_domain, output_face, output_domain;
    };
    void fill(const nlohmann::json& value, double unit_scale);
    void fill_value(const nlohmann::json& value);
    void fill_ids(const nlohmann::json& value);
    double table_value(double time) const;
    double compiled_value(int slot) const;

    std::unique_ptr<char[]> owned_name_; // what source_name points at after parsing
    std::string exp_s_;
    std::string exp_v_[3];
    std::unique_ptr<sorvix::detail::CompiledSourceExpressions,
                    sorvix::detail::CompiledSourceExpressionsDeleter>
        compiled_;
    std::vector<double> table_t_, table_v_;
    LocalData local_data_;
    std::vector<int> faces_, domains_, edges_;
    std::vector<int> ref_faces_pos_, ref_faces_neg_;
    std::vector<TerminalPair> pairs_;
    std::vector<int> sub_group_ids_;
    bool terminal_ = false;
    std::string error_;
};

} // namespace KORSource
