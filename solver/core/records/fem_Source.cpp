// Source record: construction, shared release of the distributed arrays,
// dimension dispatch of the id queries and evaluation with phase.
#include "fem_Source.h"

#include "detail/corvex_expression.h"
#include "detail/shared_array.h"

#include <cmath>
#include <numbers>

namespace {
// Adds shared value arrays, a time and position, and dimension-dependent id queries to
// KORSourceData. Copying goes through copy_own, which shares the four arrays instead of
// duplicating them, and release_arrays gives up this record's hold on them. update_time_space
// stores the time and position that compile_expressions_initial binds, and local_evaluation takes
// the source value at that stored time.
constexpr int kArrayCount = 4; // local_values, local_x, local_y, local_z
constexpr int kCurrent = 1;
constexpr int kCurrentDensity = 4;
} // namespace

fem_Source::fem_Source()
{
    set_own_defaults();
}

fem_Source::fem_Source(int dimension_)
{
    set_own_defaults();
    dimension = dimension_;
    terminal_flag = false;
}

fem_Source::fem_Source(const fem_Source& other) : KORSourceData(other)
{
    set_own_defaults();
    copy_own(other);
}

fem_Source& fem_Source::operator=(const fem_Source& other)
{
    // Without this test the arrays would be released and then shared from the record that had just
    // given them up.
    if (this == &other)
        return *this;
    KORSourceData::operator=(other);
    // The old arrays must go before copy_own, which overwrites the pointers to them.
    release_arrays();
    copy_own(other);
    return *this;
}

void fem_Source::copy_own(const fem_Source& other)
{
    share_arrays(other);
    terminal_flag = other.terminal_flag;
    direction_sign = other.direction_sign;
    source_turns = other.source_turns;
    group = other.group;
    time = other.time;
    pos_x = other.pos_x;
    pos_y = other.pos_y;
    pos_z = other.pos_z;
}

fem_Source::~fem_Source()
{
    release_arrays();
}

void fem_Source::set_own_defaults()
{
    local_values = nullptr;
    local_x = nullptr;
    local_y = nullptr;
    local_z = nullptr;
    terminal_flag = false;
    direction_sign = 1;
    source_turns = 1;
    group = -1;
    time = 0.0;
    pos_x = 0.0;
    pos_y = 0.0;
    pos_z = 0.0;
}

// The copy and the copied record share each array; the owners remember
// which arrays are shared so that each is released once.
void fem_Source::share_arrays(const fem_Source& other)
{
    // Owners are created at the first copy, on the copied record too although it is const. A
    // source that never took part in a copy has none.
    if (!other.array_owners_)
        other.array_owners_ = std::make_unique<corvex_detail::SharedArray<double>[]>(kArrayCount);
    if (!array_owners_)
        array_owners_ = std::make_unique<corvex_detail::SharedArray<double>[]>(kArrayCount);
    double* const theirs[kArrayCount] = {other.local_values, other.local_x, other.local_y,
                                         other.local_z};
    // Pointers to the members let one loop treat all four arrays; the order must match theirs and
    // the one in release_arrays.
    double** const mine[kArrayCount] = {&local_values, &local_x, &local_y, &local_z};
    for (int k = 0; k < kArrayCount; ++k) {
        array_owners_[k].share(other.array_owners_[k], theirs[k]);
        *mine[k] = theirs[k];
    }
}

void fem_Source::release_arrays()
{
    double** const mine[kArrayCount] = {&local_values, &local_x, &local_y, &local_z};
    for (int k = 0; k < kArrayCount; ++k) {
        // With owners, the array may still be in use by another copy, so the owner decides.
        // Without them this record is the sole holder and deletes directly.
        if (array_owners_) {
            array_owners_[k].release(*mine[k]);
        } else {
            delete[] * mine[k];
            *mine[k] = nullptr;
        }
    }
}

void fem_Source::update_time_space(double t, const double* pos)
{
    time = t;
    // A null pos changes the time and keeps the last position.
    if (pos != nullptr) {
        pos_x = pos[0];
        pos_y = pos[1];
        pos_z = pos[2];
    }
}

// The domain is a face in 2-D and a domain in 3-D, while panel_id goes one level down to an edge
// or a face. For another dimension both return the dimension itself, not an id.
int fem_Source::domain_id() const
{
    if (dimension == 2)
        return head_face_id();
    if (dimension == 3)
        return head_domain_id();
    return dimension;
}

int fem_Source::panel_id() const
{
    if (dimension == 2)
        return head_edge_id();
    if (dimension == 3)
        return head_face_id();
    return dimension;
}

// For a dimension other than 2 or 3 the id is silently dropped, as in set_panel_id.
void fem_Source::set_domain_id(int id)
{
    if (dimension == 2)
        add_related_face(id);
    else if (dimension == 3)
        add_related_domain(id);
}

void fem_Source::set_panel_id(int id)
{
    if (dimension == 2)
        add_related_edge(id);
    else if (dimension == 3)
        add_related_face(id);
}

int fem_Source::is_panel_id(int id) const
{
    if (dimension == 2)
        return is_src_edge_id(id) ? 1 : 0;
    if (dimension == 3)
        return is_src_face_id(id) ? 1 : 0;
    return dimension;
}

// Besides 1 and 0 this can return -1: a 2-D current or current-density source with positive or
// negative reference faces reports the side on which the face lies.
int fem_Source::is_domain_id(int id) const
{
    if (dimension == 3)
        return is_src_domain_id(id) ? 1 : 0;
    if (dimension != 2)
        return dimension;
    const bool two_sided = (source_type == kCurrent || source_type == kCurrentDensity) &&
                           (ref_faces_positive_size() > 0 || ref_faces_negative_size() > 0);
    if (!two_sided)
        return is_src_face_id(id) ? 1 : 0;
    // The positive side is tested first, so a face listed on both sides gives 1.
    if (is_face_pos_id(id))
        return 1;
    if (is_face_neg_id(id))
        return -1;
    return 0;
}

int fem_Source::compile_expressions_initial()
{
    corvex::detail::ExpressionVariables variables;
    variables.bind("t", time);
    variables.bind("x", pos_x);
    variables.bind("y", pos_y);
    variables.bind("z", pos_z);
    return compile_expression(variables.symbol_table());
}

void fem_Source::local_evaluation(double omega, double t, double out[2]) const
{
    // The qualified call bypasses an override of value. It uses the stored time, while the
    // argument t enters only the cosine below.
    const double v = KORSourceData::value(time);
    if (!phase_flag) {
        out[0] = v;
        return;
    }
    const double p = phase_deg * std::numbers::pi / 180.0;
    // A negative omega selects the complex form: v = 2 with a phase of 90 degrees gives about (0,
    // 2). Otherwise out[0] is the instantaneous value; out[1] is written in the complex form only.
    if (omega >= 0.0) {
        out[0] = v * std::cos(omega * t + p);
    } else {
        out[0] = v * std::cos(p);
        out[1] = v * std::sin(p);
    }
}
