// A variable container over a symbol table of the test's own, so that no
// test touches the process-wide definition list.
#pragma once

#include "Parameter.h"
#include "VariableContainer.h"
#include "expression_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace numora_test {

namespace engine = ombrelix::expression;

struct SymbolTableDeleter {
    void operator()(engine::SymbolTable* table) const { engine::destroy(table); }
};
using SymbolTablePtr = std::unique_ptr<engine::SymbolTable, SymbolTableDeleter>;

inline SymbolTablePtr make_table()
{
    return SymbolTablePtr(engine::make_symbol_table());
}

class VariableModel : public testing::Test {
protected:
    // Adds a parameter with empty unit and note.
    KOR::Parameter* parameter(std::string name, std::string expression)
    {
        std::string unit;
        std::string note;
        return model.add_parameter(name, expression, unit, note);
    }
    KOR::Variable* variable(std::string name, std::string expression)
    {
        std::string unit;
        std::string note;
        return model.add_variable(name, expression, unit, note);
    }

    SymbolTablePtr table = make_table();
    KOR::VariableContainer model{table.get()}; // destroyed before the table
};

} // namespace numora_test
