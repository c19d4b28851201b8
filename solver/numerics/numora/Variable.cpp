// The variable: its links to the variables it uses and to those using it,
// reachability along the links, renaming and evaluation.
#include "Variable.h"

#include "VariableContainer.h"
#include "expression_engine.h"

#include <algorithm>
#include <vector>

namespace engine = ombrelix::expression;

namespace KOR {

namespace {

// Depth-first walk along out_links from start, visiting each variable once;
// stops early when visit returns true. Returns whether it stopped early.
template <typename Visit> bool walk_out_links(Variable* start, Visit visit)
{
    std::set<Variable*> seen;
    // The walk begins at the links of start and leaves start itself out of seen, so start is
    // visited only when a chain of links leads back to it. is_selfreference() and get_dependents()
    // detect cycles that way.
    std::vector<Variable*> stack(start->out_links.begin(), start->out_links.end());
    while (!stack.empty()) {
        Variable* v = stack.back();
        stack.pop_back();
        // A variable used by two others can be on the stack twice; the second pop is dropped here,
        // which also ends the walk on a cycle.
        if (!seen.insert(v).second)
            continue;
        if (visit(v))
            return true;
        stack.insert(stack.end(), v->out_links.begin(), v->out_links.end());
    }
    return false;
}

} // namespace

Variable::Variable()
    : outdated(true), independent(true), owner(nullptr), variable_type(KOR_VARIABLE_TYPE_NONE),
      values(&own_storage_), value_ptr(&own_storage_), compiled(engine::make_expression())
{
    type = KOR_VARIABLE;
    index = -1;
}

Variable::Variable(KOR_VariableType type_of_variable)
    : outdated(true), independent(false), owner(nullptr), variable_type(type_of_variable),
      values(&own_storage_), value_ptr(&own_storage_), compiled(engine::make_expression())
{
    type = KOR_VARIABLE;
    index = 0;
}

Variable::~Variable()
{
    // Users drop their compiled forms first, because those refer to the symbol node that
    // unbind_variable() frees further down.
    detach_dependants();
    detach_from_uses();
    if (owner != nullptr) {
        std::vector<Variable*>& listed = owner->independents;
        listed.erase(std::remove(listed.begin(), listed.end(), this), listed.end());
        // After a rename to a name that another variable holds, the table maps that name to the
        // other's double. The check keeps this destructor from removing that symbol.
        if (owner->binds(this))
            engine::unbind_variable(*owner->symbols, name);
    }
    engine::destroy(compiled);
}

double* Variable::get_values()
{
    return values;
}

bool Variable::is_selfreference()
{
    return in_outstreams(this);
}

bool Variable::in_outstreams(Variable* other)
{
    return walk_out_links(this, [other](const Variable* v) { return v == other; });
}

std::set<Variable*> Variable::get_dependents()
{
    std::set<Variable*> reached;
    walk_out_links(this, [&reached](Variable* v) {
        reached.insert(v);
        return false;
    });
    // An empty result means either no links or a cycle through this variable: with a = b and b =
    // a, both give an empty set.
    if (reached.count(this) != 0)
        reached.clear();
    return reached;
}

int Variable::modify(std::string new_name, std::string new_expression, std::string new_unit,
                     std::string new_note)
{
    if (new_name != name) {
        // The old name must be unbound before name changes, since unregister_variable() looks the
        // symbol up by name. Users whose text still holds the old name then fail to compile in
        // update(true) and keep their last value.
        detach_dependants();
        if (owner != nullptr)
            owner->unregister_variable(this);
        name = std::move(new_name);
        if (owner != nullptr)
            owner->register_variable(this, false);
    }
    // The old links stay until the new text compiles: they describe the
    // compiled form that is kept when it does not.
    if (new_expression != expression) {
        expression = std::move(new_expression);
        if (owner != nullptr)
            owner->parse_variable_expression(this);
    }
    if (!new_unit.empty())
        unit = std::move(new_unit);
    if (!new_note.empty())
        note = std::move(new_note);
    return owner != nullptr ? owner->update(true) : 0;
}

int Variable::update()
{
    // Without a compiled form the last value stays, rather than turning into NaN.
    if (!evaluable_)
        return 1;
    *value_ptr = engine::evaluate(*compiled);
    outdated = false;
    return 0;
}

bool Variable::outLinks_updated()
{
    return std::none_of(out_links.begin(), out_links.end(),
                        [](const Variable* v) { return v->outdated; });
}

int Variable::get_max_outlink_index()
{
    // Stays -1 without links. A link that is still unnumbered yields a huge value, which holds the
    // user back in sort_variables().
    int largest = -1;
    for (const Variable* v : out_links)
        largest = std::max(largest, static_cast<int>(v->index));
    return largest;
}

void Variable::detach_dependants()
{
    for (Variable* user : in_links) {
        user->out_links.erase(this);
        user->outdated = true;
        user->drop_compiled();
    }
    in_links.clear();
}

void Variable::detach_from_uses()
{
    for (Variable* used : out_links)
        used->in_links.erase(this);
    out_links.clear();
}

void Variable::drop_compiled()
{
    // The owner's table stays attached, so a later compilation can find its symbols again.
    engine::reset(*compiled, owner != nullptr ? owner->symbols : nullptr);
    evaluable_ = false;
}

} // namespace KOR
