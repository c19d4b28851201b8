// Source record: parsing of a problem-file source item, id sets and value
// evaluation. Items are read into a copy of the record that replaces it
// only when the whole item was read, so a malformed item changes nothing.
#include "KORSourceData.h"

#include "SourceKindTables.h"
#include "detail/json_fields.h"
#include "detail/scaled_expression.h"
#include "detail/sorvix_expression.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace KORSource {

using namespace sorvix::detail;

namespace {

// Follows the order of the texts in compile_expression: exp_s_ is at index 0 and the three
// components are at 1 to 3.
constexpr int kVectorSlot0 = 1; // compiled slot of vector component 0

// Gives -1 for an empty set.
int head(const std::vector<int>& ids)
{
    return ids.empty() ? -1 : ids.front();
}

// Keeps the order of first insertion, so the head ids do not change when an id is added again.
void append_unique(std::vector<int>& ids, int id)
{
    if (!contains(ids, id))
        ids.push_back(id);
}

// The value kind of an item: its "v_type" word, or inferred from the value.
int value_kind(const nlohmann::json& item, const nlohmann::json& value)
{
    // An explicit word wins over the shape of the value. The -1 for "complex" is a marker for
    // fill_value only, which stores such a value as a scalar constant.
    if (const nlohmann::json* word = find_key(item, "v_type")) {
        const std::string text = read_text(*word, "v_type");
        if (text == "complex")
            return -1;
        if (const auto kind = kor_kinds::word_number(kor_kinds::kValueKinds, text))
            return *kind;
        throw ItemError("key \"v_type\": unknown value kind \"" + text + "\"");
    }
    // For example, 5 is a scalar constant, "2*t" an expression and [0, 0, 1] a vector constant.
    // Tables and distributions are arrays too, so they need an explicit "v_type", as does a
    // complex value, whose object form is rejected here.
    if (value.is_number())
        return kor_kinds::kValueScalarConst;
    if (value.is_string())
        return kor_kinds::kValueExpression;
    if (value.is_array())
        return kor_kinds::kValueVectorConst;
    throw ItemError("key \"value\": cannot tell the value kind of a " +
                    std::string(value.type_name()));
}

int coordinate_code(const nlohmann::json& value)
{
    // A numeric code is taken as it is, without a check that it is 0 or 1; only words are checked.
    if (!value.is_string())
        return read_int(value, "coordinate_type");
    const std::string text = value.get<std::string>();
    if (text == "Cartesian")
        return 0;
    if (text == "Cylindrical")
        return 1;
    throw ItemError("key \"coordinate_type\": unknown coordinate system \"" + text + "\"");
}

// Turns a row such as [7, 1.5, 2.5] into the pair of 7 and {1.5, 2.5}. Rows may differ in length,
// but each needs at least one value. Repeated ids pass here and are refused later by
// LocalData::setRows.
std::vector<std::pair<int, std::vector<double>>> distribution_rows(const nlohmann::json& value)
{
    if (!value.is_array())
        throw ItemError(
            "key \"value\": a distribution needs an array of rows [point id, values...]");
    std::vector<std::pair<int, std::vector<double>>> rows;
    rows.reserve(value.size());
    for (const nlohmann::json& row : value) {
        if (!row.is_array() || row.size() < 2)
            throw ItemError(
                "key \"value\": a distribution row must be [point id, values...], found " +
                row.dump());
        std::vector<double> values;
        for (std::size_t k = 1; k < row.size(); ++k)
            values.push_back(read_number(row[k], "value"));
        rows.emplace_back(read_int(row[0], "value"), std::move(values));
    }
    return rows;
}

// The file gives source values in SI. The 2-D element integrals work in
// model units and scale only the material coefficients, so a 2-D record
// keeps a value as they take it: the SI value times s^power. A domain
// current density is per model unit squared and a magnetisation per model
// unit. The elastic loads are taken per model unit of depth on a
// displacement in model units (the stiffness carries s^2): a surface
// traction times s^2, a body force times s^3. A 3-D record keeps SI: the
// 3-D assembly scales by the mesh's length itself.
int model_unit_power(int kind, int dimension, const nlohmann::json& item)
{
    constexpr int kCurrentDensity = 4;
    constexpr int kPermanentMagnet = 6;
    constexpr int kSurfaceTraction = 15;
    constexpr int kBodyForce = 16;
    if (dimension != 2)
        return 0;
    switch (kind) {
    case kCurrentDensity: {
        const nlohmann::json* type = find_key(item, "geo_type");
        // A current on edges is not a density, so it is not scaled. A "geo_type" that is not a
        // string counts as "not on edges" here; fill_ids rejects it afterwards.
        const bool on_edges = type && type->is_string() && type->get<std::string>() == "p";
        return on_edges ? 0 : 2;
    }
    case kPermanentMagnet:
        return 1;
    case kSurfaceTraction:
        return 2;
    case kBodyForce:
        return 3;
    default:
        return 0;
    }
}

} // namespace

KORSourceData::KORSourceData() = default;
KORSourceData::~KORSourceData() = default;

KORSourceData::KORSourceData(const KORSourceData& other)
{
    *this = other;
}

KORSourceData& KORSourceData::operator=(const KORSourceData& other)
{
    if (this == &other)
        return *this;
    // Members are copied by hand, so a new one must be added here too. Parsing copies the record
    // out and back, and a forgotten member would return to its default on each parsed item.
    source_type = other.source_type;
    scalar_value = other.scalar_value;
    std::copy(other.vector_value, other.vector_value + 3, vector_value);
    dimension = other.dimension;
    coord_system = other.coord_system;
    phase_flag = other.phase_flag;
    phase_deg = other.phase_deg;
    coil_kind = other.coil_kind;
    connection_kind = other.connection_kind;
    turns = other.turns;
    direction_code = other.direction_code;
    parallel_paths = other.parallel_paths;
    io_pairs = other.io_pairs;
    expr_flag = other.expr_flag;
    panel_domain_id = other.panel_domain_id;
    time_dependent_flag = other.time_dependent_flag;
    v_type = other.v_type;
    sub_group_count = other.sub_group_count;
    circuit_flag = other.circuit_flag;
    length_scale = other.length_scale;

    // A name the other record owns is copied; a caller's name is shared.
    const bool name_owned = other.owned_name_ && other.source_name == other.owned_name_.get();
    // The buffer comes first because source_name must point into this record's own copy, not into
    // memory that the other record frees.
    owned_name_ = name_owned ? copy_text(other.owned_name_.get()) : nullptr;
    source_name = name_owned ? owned_name_.get() : other.source_name;

    exp_s_ = other.exp_s_;
    for (int k = 0; k < 3; ++k)
        exp_v_[k] = other.exp_v_[k];
    // Compiled expressions belong to one record and are not copied. A copy, and so also a record
    // that has just parsed an item, evaluates to its stored numbers until compile_expression is
    // called on it.
    compiled_.reset();
    table_t_ = other.table_t_;
    table_v_ = other.table_v_;
    local_data_ = other.local_data_;
    faces_ = other.faces_;
    domains_ = other.domains_;
    edges_ = other.edges_;
    ref_faces_pos_ = other.ref_faces_pos_;
    ref_faces_neg_ = other.ref_faces_neg_;
    pairs_ = other.pairs_;
    sub_group_ids_ = other.sub_group_ids_;
    terminal_ = other.terminal_;
    error_ = other.error_;
    return *this;
}

// Must succeed before an item is parsed, since fill refuses kind 0. A null or unknown name sets
// the kind to 0 and returns 1.
int KORSourceData::set_string_type(const char* kind_name)
{
    const auto id = kind_name ? kor_kinds::kind_id(kind_name) : std::nullopt;
    source_type = id.value_or(0);
    return id ? 0 : 1;
}

int KORSourceData::parsefromJsonSolver(nlohmann::json value, double unit_scale)
{
    try {
        // All work happens on this copy. If fill throws, the record keeps its values and its
        // compiled expressions, and only error_ is set.
        KORSourceData next(*this);
        next.fill(value, unit_scale);
        next.error_.clear();
        *this = next;
        return 0;
    } catch (const std::exception& e) {
        error_ = std::string("source item: ") + e.what();
        return 1;
    }
}

// The source kind and the dimension must already be set, because they decide the scaling of the
// value and which id lists are filled. Optional keys that are absent leave the members as they
// were; only "value" is required.
void KORSourceData::fill(const nlohmann::json& item, double unit_scale)
{
    if (source_type == 0)
        throw ItemError("the source kind is unknown (set it from the item's key first)");
    if (!item.is_object())
        throw ItemError(std::string("the item's value must be an object, found ") +
                        item.type_name());
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!(unit_scale > 0.0) || !std::isfinite(unit_scale))
        throw ItemError("the length scale must be a positive number");
    if (dimension != 2 && dimension != 3)
        throw ItemError("the model dimension " + std::to_string(dimension) + " is neither 2 nor 3");
    // Stored before fill_value runs, which computes its factor from it.
    length_scale = unit_scale;

    if (const nlohmann::json* name = find_key(item, "name")) {
        owned_name_ = copy_text(read_text(*name, "name"));
        source_name = owned_name_.get();
    }
    // Read before the value, because a complex value adds its own angle to this phase. With
    // "phase" 30 and a value of real 0 and imag 2, the amplitude is 2 before scaling and the phase
    // becomes 120 degrees.
    if (const nlohmann::json* phase = find_key(item, "phase")) {
        phase_deg = read_number(*phase, "phase");
        phase_flag = true;
    }
    fill_value(item);
    if (const nlohmann::json* v = find_key(item, "direction"))
        direction_code = read_int(*v, "direction");
    if (const nlohmann::json* v = find_key(item, "num_turns"))
        turns = read_int(*v, "num_turns");
    if (const nlohmann::json* v = find_key(item, "coil_type"))
        coil_kind = read_int(*v, "coil_type");
    if (const nlohmann::json* v = find_key(item, "connection_type"))
        connection_kind = read_int(*v, "connection_type");
    if (const nlohmann::json* v = find_key(item, "num_parallel_paths"))
        parallel_paths = read_int(*v, "num_parallel_paths");
    if (const nlohmann::json* v = find_key(item, "coordinate_type"))
        coord_system = coordinate_code(*v);
    fill_ids(item);
}

void KORSourceData::fill_value(const nlohmann::json& item)
{
    const nlohmann::json* value = find_key(item, "value");
    if (!value)
        throw ItemError("key \"value\" is missing");
    const int kind = value_kind(item, *value);
    // With a length scale of 0.001, a 2-D domain current density of 5e6 has power 2, so f is 1e-6
    // and 5 is stored. In 3-D the power is 0, f is 1 and 5e6 is stored.
    const double f = std::pow(length_scale, model_unit_power(source_type, dimension, item));
    // Drops what an earlier item left in the other representations, so a record that changes from
    // a table to a constant, for instance, does not keep the old rows.
    compiled_.reset();
    exp_s_.clear();
    for (std::string& text : exp_v_)
        text.clear();
    table_t_.clear();
    table_v_.clear();
    local_data_.clear();

    switch (kind) {
    case -1: { // complex phasor {"real", "imag"}: amplitude, and its angle added to the phase
        if (!value->is_object())
            throw ItemError("key \"value\": a complex value needs {\"real\", \"imag\"}");
        // A missing part counts as 0. Real 3 and imag 4 give an amplitude of 5 times f and add
        // about 53.13 degrees.
        const double re = find_key(*value, "real") ? read_number(value->at("real"), "real") : 0.0;
        const double im = find_key(*value, "imag") ? read_number(value->at("imag"), "imag") : 0.0;
        scalar_value = std::hypot(re, im) * f;
        phase_deg += std::atan2(im, re) * 180.0 / std::numbers::pi;
        phase_flag = true;
        v_type = kor_kinds::kValueScalarConst;
        break;
    }
    case kor_kinds::kValueScalarConst:
        scalar_value = read_number(*value, "value") * f;
        break;
    case kor_kinds::kValueExpression:
        // The factor has to go into the text, because the number is known only when the expression
        // is evaluated. scalar_value keeps its earlier content until update_exp_s stores a result.
        exp_s_ = ydetail::scaled_expression(read_expression(*value, "value"), f);
        break;
    case kor_kinds::kValueVectorConst:
    case kor_kinds::kValueVectorExpression: {
        if (!value->is_array() || value->empty() || value->size() > 3)
            throw ItemError("key \"value\": a vector needs 1 to 3 components, found " +
                            value->dump());
        double squares = 0.0;
        // Fills all three components whatever the length of the input, so [3, 4] becomes (3, 4, 0)
        // before scaling, with a scalar value of 5. For expressions the missing texts become "0"
        // and the stored numbers stay 0 until update_exp_s runs.
        for (std::size_t k = 0; k < 3; ++k) {
            const bool given = k < value->size();
            if (kind == kor_kinds::kValueVectorExpression)
                exp_v_[k] =
                    given ? ydetail::scaled_expression(read_expression((*value)[k], "value"), f)
                          : std::string("0");
            vector_value[k] = given && kind == kor_kinds::kValueVectorConst
                                  ? read_number((*value)[k], "value") * f
                                  : 0.0;
            squares += vector_value[k] * vector_value[k];
        }
        scalar_value = std::sqrt(squares);
        break;
    }
    case kor_kinds::kValueTable: {
        if (!value->is_array() || value->empty())
            throw ItemError("key \"value\": a table needs rows [t, value]");
        for (const nlohmann::json& row : *value) {
            if (!row.is_array() || row.size() != 2)
                throw ItemError("key \"value\": a table row must be [t, value], found " +
                                row.dump());
            const double t = read_number(row[0], "value");
            // Equal times are allowed and describe a step; a decreasing time would break the
            // binary search in table_value.
            if (!table_t_.empty() && t < table_t_.back())
                throw ItemError("key \"value\": table times must not decrease");
            table_t_.push_back(t);
            table_v_.push_back(read_number(row[1], "value") * f);
        }
        break;
    }
    case kor_kinds::kValueDistribution: {
        std::string error;
        auto rows = distribution_rows(*value);
        // Only the values are scaled; the point id that leads each row is left alone.
        for (auto& row : rows)
            for (double& v : row.second)
                v *= f;
        if (!local_data_.setRows(std::move(rows), &error))
            throw ItemError("key \"value\": " + error);
        break;
    }
    }
    // The complex case has already set its own v_type, and its marker -1 must not overwrite it.
    if (kind >= 0)
        v_type = kind;
    // Both flags are derived from v_type on each parse, so a record that goes from an expression
    // to a constant stops being time dependent.
    expr_flag =
        v_type == kor_kinds::kValueExpression || v_type == kor_kinds::kValueVectorExpression;
    time_dependent_flag = expr_flag || v_type == kor_kinds::kValueTable;
}

// Files the ids by dimension and "geo_type". In 3-D, "d" ids are domains and "p" ids are faces; in
// 2-D, "d" ids are faces and "p" ids are edges. Without the key, "d" is assumed.
void KORSourceData::fill_ids(const nlohmann::json& item)
{
    bool on_panels = false;
    if (const nlohmann::json* type = find_key(item, "geo_type")) {
        const std::string text = read_text(*type, "geo_type");
        if (text != "d" && text != "p")
            throw ItemError("key \"geo_type\": expected \"d\" or \"p\", found \"" + text + "\"");
        on_panels = text == "p";
    }
    const bool three_d = dimension == 3;
    std::vector<int>& region_ids = three_d ? domains_ : faces_;
    std::vector<int>& panel_ids = three_d ? faces_ : edges_;

    // The ids are also kept in item order with duplicates, because a "dom_id" list is matched to
    // them by position, which the sets without duplicates could not offer.
    std::vector<int> geo_ids;
    if (const nlohmann::json* v = find_key(item, "geo_id"))
        geo_ids = read_ids(*v, "geo_id");
    // These sets grow: ids from an earlier item or from the add_related methods stay. The positive
    // and negative lists below are replaced instead.
    for (int id : geo_ids)
        append_unique(on_panels ? panel_ids : region_ids, id);
    if (const nlohmann::json* v = find_key(item, "geo_id_pos"))
        ref_faces_pos_ = read_ids(*v, "geo_id_pos");
    if (const nlohmann::json* v = find_key(item, "geo_id_neg"))
        ref_faces_neg_ = read_ids(*v, "geo_id_neg");
    // Both sides of a coil also belong to the source region, so the plain region test finds them
    // as well.
    for (int id : ref_faces_pos_)
        append_unique(region_ids, id);
    for (int id : ref_faces_neg_)
        append_unique(region_ids, id);
    // One domain for every panel, or a list of one per panel: the conductor
    // that each pair (sub-group) drives.
    std::vector<int> pair_domains;
    if (const nlohmann::json* v = find_key(item, "dom_id")) {
        pair_domains = read_ids(*v, "dom_id");
        // With "geo_id" [11, 12], a plain 5 serves both panels and [5, 6] pairs 11 with 5 and 12
        // with 6. The list [5] is refused, because an array must match in length even when it
        // holds one domain.
        if (pair_domains.empty() || (v->is_array() && pair_domains.size() != geo_ids.size()))
            throw ItemError("key \"dom_id\": a list needs one domain per \"geo_id\" (" +
                            std::to_string(geo_ids.size()) + "), found " +
                            std::to_string(pair_domains.size()));
        panel_domain_id = pair_domains.front();
        for (int id : pair_domains)
            append_unique(region_ids, id);
    }

    // Currents and voltages on panels are terminals, as are two-sided coils.
    const bool lumped = source_type == 1 || source_type == 2;
    terminal_ = (on_panels && lumped) || !ref_faces_pos_.empty() || !ref_faces_neg_.empty();
    pairs_.clear();
    // Pairs exist only for terminals on the faces of a 3-D model. Elsewhere the list stays empty,
    // and so io_pairs and sub_group_count are 0.
    if (terminal_ && three_d && on_panels)
        for (std::size_t i = 0; i < geo_ids.size(); ++i)
            pairs_.push_back(
                {geo_ids[i], pair_domains.size() > 1 ? pair_domains[i] : panel_domain_id, -1, -1});
    io_pairs = static_cast<int>(pairs_.size());
    sub_group_count = io_pairs;
    // One entry per pair, reset to -1, so groups assigned before this parse are forgotten.
    sub_group_ids_.assign(pairs_.size(), -1);
}

// Needs compiled_ to be set and the slot to be present; the callers check both first.
double KORSourceData::compiled_value(int slot) const
{
    return evaluate_slot(*compiled_, slot);
}

// The time argument matters only for tables. An expression is evaluated with the current values of
// the symbol table's variables, so the caller must update those first. Before compilation, the
// stored scalar_value is returned.
double KORSourceData::value(double time) const
{
    switch (v_type) {
    case kor_kinds::kValueExpression:
        if (compiled_ && has_slot(*compiled_, kScalarSlot))
            return compiled_value(kScalarSlot);
        return scalar_value;
    case kor_kinds::kValueVectorExpression:
        // The integer arguments pick the component overload; a double here would call this
        // function again. The result is the vector's length, so it is never negative.
        if (compiled_)
            return std::hypot(value(0), value(1), value(2));
        return scalar_value;
    case kor_kinds::kValueTable:
        return table_value(time);
    default:
        return scalar_value;
    }
}

// An index outside 0 to 2 gives 0. A component without a compiled slot falls back to its stored
// number.
double KORSourceData::value(int i) const
{
    if (i < 0 || i > 2)
        return 0.0;
    if (v_type == kor_kinds::kValueVectorExpression && compiled_ &&
        has_slot(*compiled_, kVectorSlot0 + i))
        return compiled_value(kVectorSlot0 + i);
    return vector_value[i];
}

// Piecewise linear in time, held constant beyond the first and last rows.
double KORSourceData::table_value(double time) const
{
    if (table_t_.empty())
        return scalar_value;
    // These two early returns also guarantee that the search below lands strictly inside the
    // table, so both k - 1 and k are valid rows.
    if (time <= table_t_.front())
        return table_v_.front();
    if (time >= table_t_.back())
        return table_v_.back();
    // Finds the first row later than time, so t1 > time >= t0 and the divisor is not zero even at
    // a step. For rows (0, 10) and (2, 20) at time 0.5, k is 1, w is 0.25 and the result is 12.5.
    // Exactly on an inner step, the last row with that time is used.
    const auto upper = std::upper_bound(table_t_.begin(), table_t_.end(), time);
    const auto k = static_cast<std::size_t>(upper - table_t_.begin());
    const double t0 = table_t_[k - 1], t1 = table_t_[k];
    const double w = (time - t0) / (t1 - t0);
    return (1.0 - w) * table_v_[k - 1] + w * table_v_[k];
}

// The text is stored as given, without the length factor that fill_value applies. v_type is not
// changed, so the new text affects value() only on a record that already holds a scalar
// expression.
void KORSourceData::set_exp_s_string(std::string text)
{
    exp_s_ = std::move(text);
    // Before the first compilation the text simply waits for compile_expression. If recompiling
    // fails, the slot counts as absent, the message goes to error_ and value() returns
    // scalar_value.
    if (compiled_)
        recompile_slot(*compiled_, kScalarSlot, exp_s_, error_);
}

// Stores the current results in scalar_value and vector_value for code that reads those members
// directly. Call it again whenever the variables change; without compiled expressions it does
// nothing.
void KORSourceData::update_exp_s()
{
    if (!compiled_)
        return;
    if (v_type == kor_kinds::kValueExpression && has_slot(*compiled_, kScalarSlot)) {
        scalar_value = compiled_value(kScalarSlot);
    } else if (v_type == kor_kinds::kValueVectorExpression) {
        for (int k = 0; k < 3; ++k)
            vector_value[k] = value(k);
        scalar_value = std::hypot(vector_value[0], vector_value[1], vector_value[2]);
    }
}

// Call it after parsing, since a parse drops the compiled state. Empty texts are skipped. On
// failure it returns 1 and compiled_ is null, so the value methods fall back to the stored
// numbers.
int KORSourceData::compile_expression(exprtk::symbol_table<double>& table)
{
    const std::string texts[kSlotCount] = {exp_s_, exp_v_[0], exp_v_[1], exp_v_[2]};
    std::string error;
    compiled_ = compile_source_expressions(texts, table, error);
    if (!compiled_) {
        error_ = error;
        return 1;
    }
    return 0;
}

// The first id added, or -1 when there is none; the domain and edge versions work alike.
int KORSourceData::head_face_id() const
{
    return head(faces_);
}
int KORSourceData::head_domain_id() const
{
    return head(domains_);
}
int KORSourceData::head_edge_id() const
{
    return head(edges_);
}
void KORSourceData::add_related_face(int id)
{
    append_unique(faces_, id);
}
void KORSourceData::add_related_domain(int id)
{
    append_unique(domains_, id);
}
void KORSourceData::add_related_edge(int id)
{
    append_unique(edges_, id);
}
bool KORSourceData::is_src_face_id(int id) const
{
    return contains(faces_, id);
}
bool KORSourceData::is_src_domain_id(int id) const
{
    return contains(domains_, id);
}
bool KORSourceData::is_src_edge_id(int id) const
{
    return contains(edges_, id);
}
bool KORSourceData::is_face_pos_id(int id) const
{
    return contains(ref_faces_pos_, id);
}
bool KORSourceData::is_face_neg_id(int id) const
{
    return contains(ref_faces_neg_, id);
}

int KORSourceData::input_face(int i) const
{
    // An index outside the pairs gives -1, which also means that loops over a record without pairs
    // need no special case.
    return i >= 0 && i < static_cast<int>(pairs_.size()) ? pairs_[i].input_face : -1;
}

int KORSourceData::output_face(int i) const
{
    return i >= 0 && i < static_cast<int>(pairs_.size()) ? pairs_[i].output_face : -1;
}

int KORSourceData::input_domain(int i) const
{
    return i >= 0 && i < static_cast<int>(pairs_.size()) ? pairs_[i].input_domain : -1;
}

int KORSourceData::output_domain(int i) const
{
    return i >= 0 && i < static_cast<int>(pairs_.size()) ? pairs_[i].output_domain : -1;
}

void KORSourceData::sub_group_id_initial()
{
    // Sizes the list from sub_group_count, discarding earlier groups. A negative count is taken as
    // 0, as its conversion to size_t would ask for a huge list.
    sub_group_ids_.assign(static_cast<std::size_t>(std::max(sub_group_count, 0)), -1);
}

int KORSourceData::sub_group_id(int k) const
{
    return k >= 0 && k < static_cast<int>(sub_group_ids_.size()) ? sub_group_ids_[k] : -1;
}

void KORSourceData::set_sub_group_id(int i, int group)
{
    // An index out of range is ignored, so the list has to be sized by parsing or by
    // sub_group_id_initial before groups are set.
    if (i >= 0 && i < static_cast<int>(sub_group_ids_.size()))
        sub_group_ids_[i] = group;
}

} // namespace KORSource
