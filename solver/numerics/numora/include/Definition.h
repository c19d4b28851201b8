// A named parametric model: a symbol table with the variable and function
// containers bound in it. Every definition enters the process-wide list when
// made and leaves it when destroyed; the list and its current index are
// unguarded and meant for one thread.
#pragma once

#include "exprtk_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KOR {

class FunctionContainer;
class VariableContainer;

class Definition {
public:
    // Hides every earlier definition (visibility 0), enters the list with
    // visibility 0 and makes both containers over a new symbol table.
    Definition();
    explicit Definition(std::string definition_name);
    // Leaves the list (the current index is not adjusted) and destroys the
    // containers, then the symbol table.
    virtual ~Definition();

    Definition(const Definition&) = delete;
    Definition& operator=(const Definition&) = delete;

    // The definition at index (the stored current index when negative; the
    // index used is stored), or the last one when out of range. Makes an
    // unnamed definition when there is none.
    static Definition* current(int index);
    // The first definition with exactly that name, which becomes current;
    // made (and current) when missing.
    static Definition* get_definition_by_name(std::string definition_name);
    // Destroys every definition and releases the list; the current index stays.
    static void delete_definitions();

    VariableContainer* get_variable_container();
    FunctionContainer* get_function_container();
    char getVisibility() const;
    void setVisibility(char value);
    // Does nothing; 0.
    int update();

    std::string name;
    VariableContainer* variable_container; // owned
    FunctionContainer* function_container; // owned
    exprtk::symbol_table<double>* symbols; // owned; holds no constants
    char visibility;

    static std::vector<Definition*> list; // every definition, in creation order
    static std::int32_t _current;         // -1 until current or a look-up sets it
};

} // namespace KOR
