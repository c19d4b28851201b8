// Circuit element record: parsing of a "Circuits" item and the pole id
// sets. Items are read into a copy that replaces the record only when the
// whole item was read.
#include "KORCircuitData.h"

#include "SourceKindTables.h"
#include "detail/json_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace KORCircuit {

using namespace sorvix::detail;

namespace {

// Zero means unknown: a null name and a word missing from the table both give it, and the callers
// test for it rather than for an error.
int element_type(const char* name)
{
    if (!name)
        return 0;
    return kor_kinds::word_number(kor_kinds::kCircuitElements, name).value_or(0);
}

// The record's plain values (everything but the name, the expression and
// the id lists).
void copy_values(KORCircuitData& to, const KORCircuitData& from)
{
    // Copy assignment, move assignment and parsing all rely on this list. A new plain field must
    // be added here, or it is lost each time an item is parsed, since parsing copies the record
    // and moves it back.
    to.circuit_type = from.circuit_type;
    to.voltage = from.voltage;
    to.dimension = from.dimension;
    to.phase_flag = from.phase_flag;
    to.phase_deg = from.phase_deg;
    to.frequency_hz = from.frequency_hz;
    to.inductance_h = from.inductance_h;
    to.resistance_ohm = from.resistance_ohm;
    to.initial_current_a = from.initial_current_a;
    to.turns = from.turns;
    to.pole_num = from.pole_num;
    to.winding_linkmode = from.winding_linkmode;
    to.voltage_connection_mode = from.voltage_connection_mode;
    to.v_type = from.v_type;
}
} // namespace

KORCircuitData::KORCircuitData() = default;
KORCircuitData::~KORCircuitData() = default;

// Goes through assignment so that the rule on who owns the name is written once.
KORCircuitData::KORCircuitData(const KORCircuitData& other)
{
    *this = other;
}

KORCircuitData::KORCircuitData(KORCircuitData&& other) noexcept
{
    *this = std::move(other);
}

KORCircuitData& KORCircuitData::operator=(const KORCircuitData& other)
{
    if (this == &other)
        return *this;
    copy_values(*this, other);
    // A name the other record owns is copied; a caller's name is shared.
    const bool name_owned = other.owned_name_ && other.circuit_name == other.owned_name_.get();
    // The buffer is set before the pointer, because circuit_name has to point into this record's
    // own copy and not into the other record's buffer, which may be freed first.
    owned_name_ = name_owned ? copy_text(other.owned_name_.get()) : nullptr;
    circuit_name = name_owned ? owned_name_.get() : other.circuit_name;
    value_expression_ = other.value_expression_;
    pos_ids_ = other.pos_ids_;
    neg_ids_ = other.neg_ids_;
    error_ = other.error_;
    return *this;
}

KORCircuitData& KORCircuitData::operator=(KORCircuitData&& other) noexcept
{
    // Moving a record onto itself would lose its name, since the last step clears the source's
    // pointer.
    if (this == &other)
        return *this;
    char* const name = other.circuit_name;
    owned_name_ = std::move(other.owned_name_); // the buffer keeps its address
    value_expression_ = std::move(other.value_expression_);
    pos_ids_ = std::move(other.pos_ids_);
    neg_ids_ = std::move(other.neg_ids_);
    error_ = std::move(other.error_);
    circuit_name = name;
    copy_values(*this, other);
    // The name buffer may now belong to this record, so the source must not keep pointing into it.
    other.circuit_name = nullptr;
    return *this;
}

// Returns 0 when the word is known and 1 otherwise. An unknown word also resets the type to 0,
// after which an item is accepted only if it carries its own "circuit_type".
int KORCircuitData::set_string_type(const char* type_name)
{
    circuit_type = element_type(type_name);
    return circuit_type != 0 ? 0 : 1;
}

// Returns 0 on success and 1 on failure, when only error_ changes. The copy starts from the
// current record, so keys absent from the item keep their earlier values.
int KORCircuitData::parsefromJsonSolver(nlohmann::json value)
{
    try {
        KORCircuitData next(*this);
        next.fill(value);
        // The copy carries the message of an earlier failed parse, which must not survive a
        // successful one.
        next.error_.clear();
        *this = std::move(next);
        return 0;
    } catch (const std::exception& e) {
        error_ = std::string("circuit item: ") + e.what();
        return 1;
    }
}

// Writes straight into the members and throws at the first bad key, leaving the object half
// filled. Call it on a scratch copy, as parsefromJsonSolver does.
void KORCircuitData::fill(const nlohmann::json& item)
{
    if (!item.is_object())
        throw ItemError(std::string("the item's value must be an object, found ") +
                        item.type_name());
    if (const nlohmann::json* v = find_key(item, "circuit_type")) {
        const std::string text = read_text(*v, "circuit_type");
        const int type = element_type(text.c_str());
        // The item may supply a missing type or confirm the one already set, but not change it.
        // With type 0 set, a word numbered 3 is accepted; with type 5 set, the same word throws.
        if (type == 0 || (circuit_type != 0 && type != circuit_type))
            throw ItemError("key \"circuit_type\": \"" + text +
                            "\" does not name this element type");
        circuit_type = type;
    }
    if (circuit_type == 0)
        throw ItemError("the circuit element type is unknown (set it from the item's key first)");

    // When both keys are present, "pole_name" wins and "name" is ignored.
    const char* const name_key = find_key(item, "pole_name") ? "pole_name" : "name";
    if (const nlohmann::json* name = find_key(item, name_key)) {
        // This assignment frees the previous buffer, so circuit_name has to be pointed at the new
        // one straight away.
        owned_name_ = copy_text(read_text(*name, name_key));
        circuit_name = owned_name_.get();
    }

    const struct {
        const char* key;
        double* target;
    } numbers[] = {{"inductance", &inductance_h},
                   {"resistance", &resistance_ohm},
                   {"initial_current", &initial_current_a},
                   {"frequency", &frequency_hz}};
    for (const auto& n : numbers)
        if (const nlohmann::json* v = find_key(item, n.key))
            *n.target = read_number(*v, n.key);
    // The flag records that a phase was given, which a phase of 0 degrees alone would not show.
    if (const nlohmann::json* v = find_key(item, "phase")) {
        phase_deg = read_number(*v, "phase");
        phase_flag = true;
    }
    const struct {
        const char* key;
        int* target;
    } integers[] = {{"num_turns", &turns},
                    {"pole_num", &pole_num},
                    {"winding_linkmode", &winding_linkmode},
                    {"voltage_connection_mode", &voltage_connection_mode}};
    for (const auto& n : integers)
        if (const nlohmann::json* v = find_key(item, n.key))
            *n.target = read_int(*v, n.key);

    if (const nlohmann::json* value = find_key(item, "value")) {
        // Without "v_type" a string is an expression and anything else is tried as a number, so an
        // array or object fails in read_number. A "v_type" without a "value" is ignored.
        const nlohmann::json* word = find_key(item, "v_type");
        const std::string kind = word ? read_text(*word, "v_type")
                                      : (value->is_string() ? "expression" : "scalar const");
        if (kind == "scalar const") {
            voltage = read_number(*value, "value");
            v_type = kor_kinds::kValueScalarConst;
            value_expression_.clear();
        } else if (kind == "expression") {
            value_expression_ = read_text(*value, "value");
            v_type = kor_kinds::kValueExpression;
        } else {
            throw ItemError(
                "key \"v_type\": a circuit value is \"scalar const\" or \"expression\", found \"" +
                kind + "\"");
        }
    }
    // The lists replace the earlier ones, even when the new list is empty.
    if (const nlohmann::json* v = find_key(item, "geo_id_pos"))
        pos_ids_ = read_ids(*v, "geo_id_pos");
    if (const nlohmann::json* v = find_key(item, "geo_id_neg"))
        neg_ids_ = read_ids(*v, "geo_id_neg");
}

bool KORCircuitData::is_circuit_face_pos_id(int id) const
{
    return contains(pos_ids_, id);
}

bool KORCircuitData::is_circuit_face_neg_id(int id) const
{
    return contains(neg_ids_, id);
}

// A domain belongs to the circuit when it is on either side, so this is the union of the two tests
// above.
bool KORCircuitData::is_circuit_domain_id(int id) const
{
    return contains(pos_ids_, id) || contains(neg_ids_, id);
}

} // namespace KORCircuit
