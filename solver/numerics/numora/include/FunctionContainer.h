// The functions of one model, over the definition's shared symbol table. No
// function can be added yet: the operations below change nothing.
#pragma once

#include "EntityContainer.h"
#include "exprtk_fwd.h"

#include <string>
#include <vector>

namespace KOR {

class Function;

class FunctionContainer : public EntityContainer {
public:
    // An empty container over the shared table (not owned).
    explicit FunctionContainer(exprtk::symbol_table<double>* shared_symbols);
    ~FunctionContainer() override;

    // Each changes nothing and returns 0.
    virtual int delete_function(const std::string& name);
    virtual int delete_function(int number);
    virtual int delete_function(Function* function);

    // Adds nothing; 0.
    int add_function(std::string name, std::string expression, std::string unit, std::string note);
    // Always empty.
    std::vector<Function*> get_functions();

    exprtk::parser<double>* parser;        // owned
    exprtk::symbol_table<double>* symbols; // shared, not owned
};

} // namespace KOR
