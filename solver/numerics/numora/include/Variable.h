// A variable of the parametric model: its expression is compiled against the
// symbol table of the container that registered it, and it is linked to the
// variables it uses (out_links) and to those that use it (in_links); the two
// relations are kept inverse. Its value lives in storage of its own, bound
// under its name in the symbol table.
#pragma once

#include "Entity.h"
#include "exprtk_fwd.h"

#include <cstdint>
#include <set>
#include <string>

// Stored by variables; the model sets only KOR_VARIABLE_TYPE_PARAMETER.
enum KOR_VariableType : std::int32_t {
    KOR_VARIABLE_TYPE_NONE = 0,
    KOR_VARIABLE_TYPE_PARAMETER = 1,
};

namespace KOR {

class VariableContainer;

class Variable : public Entity {
public:
    // Kind 2, outdated, independent, index -1.
    Variable();
    // Kind 2, outdated, not independent, index 0, with the given variable type.
    explicit Variable(KOR_VariableType type_of_variable);
    // Unlinks the variable, leaves the owner's independents, frees its name
    // in the owner's symbol table and drops the compiled forms of the
    // variables that used it.
    ~Variable() override;

    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    // Storage of the value (not owned by the caller).
    virtual double* get_values();
    // True when the variable can reach itself through out_links.
    virtual bool is_selfreference();
    // True when other is reachable through out_links, transitively.
    virtual bool in_outstreams(Variable* other);
    // Every variable reachable through out_links; empty on a cycle through this one.
    virtual std::set<Variable*> get_dependents();
    // Renames, re-expresses and re-describes the variable (empty unit or note
    // keeps the old text), then has the owner reparse, sort and evaluate.
    // Returns the owner's update result (0, or 1 on a dependency cycle).
    virtual int modify(std::string new_name, std::string new_expression, std::string new_unit,
                       std::string new_note);
    // Evaluates the compiled expression into value_ptr and clears outdated; 0.
    // A variable without a valid compiled form keeps its value, stays
    // outdated and gives 1.
    virtual int update();
    // True when no variable in out_links is outdated.
    virtual bool outLinks_updated();
    // Largest index among out_links; -1 when there are none.
    virtual int get_max_outlink_index();

    bool outdated;
    bool independent;
    VariableContainer* owner; // not owned
    KOR_VariableType variable_type;
    double* values;                       // not owned
    double* value_ptr;                    // bound under name in the owner's symbol table
    std::set<Variable*> in_links;         // variables whose expressions use this one
    std::set<Variable*> out_links;        // variables this one's expression uses
    exprtk::expression<double>* compiled; // owned; empty (NaN) until compiled

private:
    friend class VariableContainer;

    // Removes this variable from the out_links of its users, marks them
    // outdated and drops their compiled forms, which refer to its symbol.
    void detach_dependants();
    // Removes this variable from the in_links of the variables it uses.
    void detach_from_uses();
    void drop_compiled();

    double own_storage_ = 0.0; // the value of a variable of kind 2
    bool evaluable_ = false;   // compiled holds a form over the current symbols
};

} // namespace KOR
