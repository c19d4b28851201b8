// Registration, compilation, linking, dependency sort and evaluation of the
// variables of one container. Unnumbered variables carry kUnnumbered while a
// sort runs; a variable left on or behind a cycle ends with index -1.
#include "VariableContainer.h"

#include "Parameter.h"
#include "Variable.h"
#include "expression_engine.h"

#include <algorithm>
#include <cstdio>

namespace engine = ombrelix::expression;

namespace KOR {

namespace {

constexpr const char* kRegisterFailed = "Variable %s is registered failed.\n";
constexpr const char* kParseFailed = "Variable expression %s is parsed failed.\n";
constexpr const char* kCompileFailed = "\n Variable %s = %s is compiled failed.\n";
constexpr const char* kUnregisterFailed = "Variable %s is unregistered failed.\n";
constexpr const char* kCollectedSymbol = "%s type: %d\n";
constexpr const char* kOnCycle =
    "Error: variable %s is not evaluated: its expression depends on a cycle of variables.\n";

// Larger than the numbers a sort gives out, so a variable that uses an unnumbered one fails the
// "<= i" test in sort_variables().
constexpr std::int32_t kUnnumbered = 1000000000;

} // namespace

// The parser collects the names each compilation uses, which link_collected_symbols() turns into
// links. The table belongs to the caller and is not freed here; with a null table, registration
// returns 1.
VariableContainer::VariableContainer(exprtk::symbol_table<double>* shared_symbols)
    : parser(engine::make_parser(true)), symbols(shared_symbols)
{
}

VariableContainer::~VariableContainer()
{
    // The variables free their names while the table pointer is still ours.
    clear();
    engine::destroy(parser);
}

Variable* VariableContainer::get_variable(const std::string& name)
{
    return dynamic_cast<Variable*>(get_entity(name));
}

int VariableContainer::delete_variable(const std::string& name)
{
    return delete_variable(get_variable(name));
}

int VariableContainer::delete_variable(int number)
{
    return delete_variable(dynamic_cast<Variable*>(get_entity(number)));
}

int VariableContainer::delete_variable(Variable* variable)
{
    // The pointer is compared with the list before it is dereferenced, so one that this container
    // does not hold just gives 0.
    if (variable == nullptr ||
        std::find(entities.begin(), entities.end(), variable) == entities.end())
        return 0;
    unregister_variable(variable);
    return delete_entity(static_cast<Entity*>(variable));
}

// Numbers the variables so that each one comes after those it uses, then orders entities by that
// number. With the entities c = a + b, b = a and a = 1, a gets 0; the first pass holds c back, as
// b is unnumbered, and gives b 1; the second gives c 2. Returns 1 when a cycle stops the
// numbering, otherwise 0.
int VariableContainer::sort_variables()
{
    const std::vector<Variable*> all = get_variables();
    independents.clear();
    std::vector<Variable*> pending;
    for (Variable* v : all) {
        v->index = kUnnumbered;
    }
    for (Variable* v : all) {
        if (v->out_links.empty()) {
            v->index = 0;
            independents.push_back(v);
        } else {
            pending.push_back(v);
        }
    }
    int result = 0;
    int i = 0;
    while (!pending.empty()) {
        std::vector<Variable*> next;
        for (Variable* v : pending) {
            // Numbers given so far never exceed i, so the test passes exactly when every used
            // variable is numbered. A variable numbered earlier in the same pass already counts.
            if (v->get_max_outlink_index() <= i)
                v->index = ++i;
            else
                next.push_back(v);
        }
        if (next.size() == pending.size()) { // a pass that numbers nothing: a cycle
            for (Variable* v : next) {
                std::printf(kOnCycle, v->name.c_str());
                v->index = -1;
            }
            result = 1;
            break;
        }
        pending.swap(next);
    }
    // update() evaluates in the order of this list. Variables with -1 move to the front, and
    // entities with equal numbers keep their relative order.
    std::stable_sort(entities.begin(), entities.end(), [](const Entity* a, const Entity* b) {
        return a->get_index() < b->get_index();
    });
    return result;
}

std::vector<Variable*> VariableContainer::get_independents()
{
    return independents;
}

int VariableContainer::clear_parameters()
{
    // Plain variables are unbound as well as parameters, while the links that lead to their users
    // are still in place.
    for (Variable* v : get_variables())
        unregister_variable(v);
    clear();
    return 0;
}

Variable* VariableContainer::add_variable(std::string& name, std::string& expression,
                                          std::string& unit, std::string& note)
{
    return add_and_register(name, expression, unit, note, KOR_VARIABLE);
}

Parameter* VariableContainer::add_parameter(std::string& name, std::string& expression,
                                            std::string& unit, std::string& note)
{
    return static_cast<Parameter*>(add_and_register(name, expression, unit, note, KOR_PARAMETER));
}

// Binds the name, then compiles the text if asked. The sign of the result matters to callers:
// above 0 the variable is not bound and add_and_register() deletes it; -1 means that it is bound
// but its text does not compile, and it is kept.
int VariableContainer::register_variable(Variable* variable, bool parse)
{
    if (variable == nullptr)
        return 2;
    if (symbols == nullptr ||
        !engine::bind_variable(*symbols, variable->name, *variable->value_ptr)) {
        std::printf(kRegisterFailed, variable->expression.c_str());
        return 1;
    }
    // Set only once the name is bound. The binding also precedes the compilation, so a text may
    // name its own variable; the sort then reports that as a cycle.
    variable->owner = this;
    if (!parse)
        return 0;
    engine::attach_table(*variable->compiled, *symbols);
    if (parse_variable_expression(variable) != 0) {
        std::printf(kParseFailed, variable->expression.c_str());
        return -1;
    }
    return 0;
}

int VariableContainer::parse_variable_expression(Variable* variable)
{
    if (variable == nullptr)
        return 2;
    if (!engine::compile(*parser, variable->expression, *variable->compiled)) {
        std::printf(kCompileFailed, variable->name.c_str(), variable->expression.c_str());
        return 1;
    }
    variable->evaluable_ = true;
    // Must directly follow the compilation, because the parser holds the names of its latest one
    // only. A failed compilation returns earlier and leaves the links as they were.
    link_collected_symbols(variable);
    return 0;
}

int VariableContainer::unregister_variable(Variable* variable)
{
    if (variable == nullptr)
        return 2;
    // Fails when the name is unbound or bound to another variable's double, so that a foreign
    // symbol is not removed.
    if (!binds(variable)) {
        std::printf(kUnregisterFailed, variable->name.c_str());
        return 1;
    }
    // Compiled forms that use the symbol refer to its node, which goes now.
    for (Variable* user : variable->in_links) {
        user->outdated = true;
        user->drop_compiled();
    }
    engine::unbind_variable(*symbols, variable->name);
    return 0;
}

int VariableContainer::update(bool reparse)
{
    std::vector<Variable*> order = get_variables();
    int result = 0;
    if (reparse) {
        // Every text is compiled before the sort, because compiling is what sets the links the
        // sort follows. A text that fails here does not change the result, which reports cycles
        // only.
        for (Variable* v : order)
            parse_variable_expression(v);
        result = sort_variables();
        // The sort has reordered entities, so the list is fetched again to evaluate used variables
        // before their users.
        order = get_variables();
    }
    for (Variable* v : order) {
        // Variables on or behind a cycle carry -1 and keep their last value.
        if (v->index >= 0)
            v->update();
    }
    return result;
}

std::vector<Variable*> VariableContainer::get_variables()
{
    std::vector<Variable*> result;
    for (Entity* e : entities) {
        if (e->type != KOR_VARIABLE && e->type != KOR_PARAMETER)
            continue;
        if (auto* v = dynamic_cast<Variable*>(e))
            result.push_back(v);
    }
    return result;
}

std::vector<Parameter*> VariableContainer::get_parameters()
{
    std::vector<Parameter*> result;
    for (Entity* e : entities) {
        if (e->type != KOR_PARAMETER)
            continue;
        if (auto* p = dynamic_cast<Parameter*>(e))
            result.push_back(p);
    }
    return result;
}

std::vector<Parameter*> VariableContainer::get_geometrical_parameter()
{
    std::vector<Parameter*> result;
    for (Parameter* p : get_parameters()) {
        if (p->geometrical == 1)
            result.push_back(p);
    }
    return result;
}

Variable* VariableContainer::add_and_register(std::string& name, std::string& expression,
                                              std::string& unit, std::string& note,
                                              KOR_EntityType kind)
{
    auto* variable = static_cast<Variable*>(add_entity(name, expression, unit, note, kind));
    if (variable == nullptr)
        return nullptr;
    const int registered = register_variable(variable, true);
    if (registered > 0) {
        // A name that is already taken ends here. The new entity goes, while the earlier variable
        // keeps its symbol, since the destructor unbinds only what binds() confirms.
        delete_entity(variable->id);
        return nullptr;
    }
    // With -1 the variable is returned without being evaluated; a text such as "2*" can still be
    // corrected through modify().
    if (registered == 0)
        variable->update();
    return variable;
}

Variable* VariableContainer::find_symbol_owner(const std::string& symbol)
{
    if (symbols == nullptr)
        return nullptr;
    // The owner is found by the address of its double and not by name, because the parser reports
    // names in lower case: a variable "Width" comes back as "width".
    const double* storage = engine::variable_storage(*symbols, symbol);
    if (storage == nullptr)
        return nullptr;
    for (Variable* v : get_variables()) {
        if (v->value_ptr == storage)
            return v;
    }
    return nullptr;
}

bool VariableContainer::binds(const Variable* variable) const
{
    // The name alone is not enough: after a failed rename it may be bound to a different variable.
    return symbols != nullptr && variable->value_ptr != nullptr &&
           engine::variable_storage(*symbols, variable->name) == variable->value_ptr;
}

void VariableContainer::link_collected_symbols(Variable* variable)
{
    const std::vector<engine::CollectedSymbol> used = engine::collected_variables(*parser);
    // Old links are removed at both ends before new ones are set, so a variable no longer used
    // loses its entry for this user.
    for (Variable* v : variable->out_links)
        v->in_links.erase(variable);
    variable->out_links.clear();
    for (const engine::CollectedSymbol& symbol : used) {
        std::printf(kCollectedSymbol, symbol.name.c_str(), symbol.kind);
        Variable* target = find_symbol_owner(symbol.name);
        // A symbol of the shared table that belongs to no variable of this container gets no link
        // and does not affect the sort.
        if (target == nullptr)
            continue;
        variable->out_links.insert(target);
        target->in_links.insert(variable);
        variable->independent = false;
    }
}

} // namespace KOR
