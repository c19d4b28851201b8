// Value entries of the boundary-condition list: construction, copies, names,
// components and the time dependence of Dirichlet values (an expression in
// "t" or a spline through a time table).
#include "fem2d_Bndcd.h"

#include "Fem_Spline.h"
#include "detail/entry_name.h"
#include "detail/expression_handle.h"
#include "ex_expression.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {
// Bounds both the index checks and the copying of the two component arrays, so it must not exceed
// their declared length. Valid component indices run from 0 to 3.
constexpr int kComponents = 4;
constexpr int kExpressionError = 17; // yException2D code of a Dirichlet expression
constexpr int kTableError = 18;      // yException2D code of a Dirichlet time table
constexpr int kDirichletType = 11;
} // namespace

// The name goes through set_name() instead of a pointer copy because the destructor runs delete[]
// on name_; two entries sharing one buffer would free it twice. The chain link is not taken from
// the source, so a copy has to be appended to a list separately.
fem2d_Bndcd::fem2d_Bndcd(const fem2d_Bndcd& other)
    : id(other.id), panel_ref(other.panel_ref), domain_ref(other.domain_ref),
      is_terminal(other.is_terminal), is_source_terminal(other.is_source_terminal),
      extract(other.extract), value_(other.value_)
{
    std::copy(other.component_set, other.component_set + kComponents, component_set);
    std::copy(other.component_values, other.component_values + kComponents, component_values);
    set_name(other.name_);
}

fem2d_Bndcd::~fem2d_Bndcd()
{
    delete[] name_;
}

void fem2d_Bndcd::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}

// Returns false for an index outside 0 to 3 and for a slot that was not set; out then keeps its
// previous content.
bool fem2d_Bndcd::component_value(int i, double& out) const
{
    if (i < 0 || i >= kComponents || !component_set[i])
        return false;
    out = component_values[i];
    return true;
}

// An index out of range is ignored without an error. Setting 0.0 still marks the slot, which lets
// component_value() tell an explicit zero from an unset component.
void fem2d_Bndcd::set_component_value(double v, int i)
{
    if (i < 0 || i >= kComponents)
        return;
    component_set[i] = true;
    component_values[i] = v;
}

bool fem2d_Bndcd::get_reference(int i, void* out) const
{
    double v = 0.0;
    if (!component_value(i, v))
        return false;
    // The target is untyped, so the bytes are copied; out must have room for a whole double.
    std::memcpy(out, &v, sizeof v);
    return true;
}

fem2d_Dirichlet::fem2d_Dirichlet() = default;

fem2d_Dirichlet::fem2d_Dirichlet(const fem2d_Dirichlet& other)
    : fem2d_Bndcd(other), is_expression_(other.is_expression_), active_(other.active_),
      is_table_(other.is_table_)
{
}

// The table arrays and the spline are raw owning pointers and are freed here, while the compiled
// expression is released by its smart pointer.
fem2d_Dirichlet::~fem2d_Dirichlet()
{
    delete[] table_times;
    delete[] table_values;
    delete spline;
}

void fem2d_Dirichlet::set_expression(const char* text)
{
    // Compilation works on a local handle, so a failing text throws before the stored expression
    // is replaced.
    auto compiled = std::make_unique<planix::detail::ExpressionHandle>();
    if (!text || ex::compile_expression_time_dependent(compiled->get(), text, time) != 0)
        throw yException2D(kDirichletType, kExpressionError,
                           "dirichlet boundary %s: expression \"%s\" does not compile",
                           name_ ? name_ : "", text ? text : "");
    expression = std::move(compiled);
    is_expression_ = true;
    // The time has to be reset before the evaluation, because value_ is meant to hold the value at
    // t = 0: "3*t + 2" gives 2.
    time = 0.0;
    value_ = expression->value();
}

// NaN signals that no expression is stored, since 0.0 would be a legitimate boundary value.
double fem2d_Dirichlet::expression_value() const
{
    return expression ? expression->value() : std::nan("");
}

void fem2d_Dirichlet::set_time_table(int n, const double* times, const double* values)
{
    if (n < 2 || !times || !values)
        throw yException2D(kDirichletType, kTableError,
                           "dirichlet boundary %s: a time table needs at least two points",
                           name_ ? name_ : "");
    // Times must increase strictly: 0, 1, 1 is rejected at point 2. The i > 0 test keeps the first
    // point from reading times[-1].
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]) || !std::isfinite(times[i]) ||
            (i > 0 && !(times[i] > times[i - 1])))
            throw yException2D(
                kDirichletType, kTableError,
                "dirichlet boundary %s: table point %d is not finite or its time does not increase",
                name_ ? name_ : "", i);
    // The new arrays and spline are built completely under unique_ptr before the old ones are
    // deleted. An exception up to that point frees the new data and leaves the previous table in
    // place.
    auto t = std::make_unique<double[]>(n);
    auto v = std::make_unique<double[]>(n);
    std::copy(times, times + n, t.get());
    std::copy(values, values + n, v.get());
    auto s = std::make_unique<Fem_Spline>();
    s->set_function(n, t.get(), v.get(), 0);
    s->compute_coefficient();
    delete[] table_times;
    delete[] table_values;
    delete spline;
    table_times = t.release();
    table_values = v.release();
    spline = s.release();
    is_table_ = true;
}

fem2d_Neumann::~fem2d_Neumann()
{
    delete[] name_;
}

void fem2d_Neumann::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}

// As with fem2d_Bndcd, the name is set anew and not shared, since both destructors free their own
// name_.
fem2d_Floating::fem2d_Floating(const fem2d_Floating& other)
    : id(other.id), panel_ref(other.panel_ref), domain_ref(other.domain_ref),
      is_terminal(other.is_terminal), is_source_terminal(other.is_source_terminal)
{
    set_name(other.name_);
}

fem2d_Floating::~fem2d_Floating()
{
    delete[] name_;
}

void fem2d_Floating::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}

fem2d_Mixed::~fem2d_Mixed()
{
    delete[] name_;
}

void fem2d_Mixed::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}
