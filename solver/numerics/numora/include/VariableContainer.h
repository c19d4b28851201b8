// The parameters and variables of one model. Each is bound by name in a
// symbol table shared with the model's definition (not owned here), compiled
// with the container's parser, linked to the variables its expression uses,
// numbered in dependency order and evaluated in that order. Results are codes
// and standard-output lines; nothing is thrown.
#pragma once

#include "EntityContainer.h"
#include "exprtk_fwd.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace KOR {

class Parameter;
class Variable;

class VariableContainer : public EntityContainer {
public:
    // An empty container over the shared table (not owned; must outlive it).
    explicit VariableContainer(exprtk::symbol_table<double>* shared_symbols);
    // Destroys the entities, which frees their names in the symbol table.
    ~VariableContainer() override;

    // get_entity of that name, as a variable.
    virtual Variable* get_variable(const std::string& name);
    // Each unregisters the variable's name and destroys it; 0.
    virtual int delete_variable(const std::string& name);
    virtual int delete_variable(int number);
    virtual int delete_variable(Variable* variable);
    // Numbers the variables in dependency order (independents 0, then 1, 2,
    // ...) and orders the entities by number. 0; 1 when some variables use
    // each other in a cycle: those, and the ones using them, get index -1
    // and are not evaluated.
    virtual int sort_variables();
    virtual std::vector<Variable*> get_independents();
    // Unregisters every name and destroys every entity; 0.
    virtual int clear_parameters();

    // A new variable (kind 2) or parameter (kind 1), registered, compiled and
    // evaluated; null when the name is refused (nothing is left behind). One
    // whose expression does not compile is kept unevaluated.
    Variable* add_variable(std::string& name, std::string& expression, std::string& unit,
                           std::string& note);
    Parameter* add_parameter(std::string& name, std::string& expression, std::string& unit,
                             std::string& note);
    // 0 registered (and compiled when parse), 1 name refused, 2 null
    // variable, -1 expression did not compile.
    int register_variable(Variable* variable, bool parse);
    // 0 compiled and relinked, 1 did not compile (links kept), 2 null variable.
    int parse_variable_expression(Variable* variable);
    // 0 when the variable's name was removed from the symbol table, 1 when the
    // table does not bind it to this variable, 2 for null.
    int unregister_variable(Variable* variable);
    // Evaluates every numbered variable in index order, after recompiling and
    // sorting when reparse. 0; 1 when the sort found a cycle.
    int update(bool reparse);
    // The entities of kinds 2 and 1, in container order.
    std::vector<Variable*> get_variables();
    std::vector<Parameter*> get_parameters();
    std::vector<Parameter*> get_geometrical_parameter();

    // {"Entities": [{"expression", "name", "note", "unit"}, ...]}, null
    // instead of the array when empty; prints one line per entity.
    nlohmann::json EntitiesToJson();
    // Loads every element as a parameter. 1 when value holds no "Entities"
    // array; else 0, with the positions of elements that lack a name or an
    // expression or hold a non-text member appended to failed.
    int EntitiesFromJson(nlohmann::json& value, std::vector<int>& failed);

    exprtk::parser<double>* parser; // owned; collects the names an expression uses
    std::vector<Variable*> independents;
    exprtk::symbol_table<double>* symbols; // shared, not owned

private:
    friend class Variable;

    // Adds an entity of kind, registers it with parsing and evaluates it;
    // deletes it and gives null when its name is refused.
    Variable* add_and_register(std::string& name, std::string& expression, std::string& unit,
                               std::string& note, KOR_EntityType kind);
    // The container's variable that the symbol table knows under name, which
    // compares without case as the table does.
    Variable* find_symbol_owner(const std::string& name);
    void link_collected_symbols(Variable* variable);
    // True when the symbol table binds the variable's name to its storage.
    bool binds(const Variable* variable) const;
};

} // namespace KOR
