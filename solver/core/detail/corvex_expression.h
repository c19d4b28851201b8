// Run-time mathematical expressions over named double variables, built on
// the shared expression engine (the library ombrelix_expression); where
// another library compiles against our variables itself, it sees a
// forward-declared symbol table.
#pragma once

#include "exprtk_fwd.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvex::detail {

using SymbolTable = exprtk::symbol_table<double>;

struct SymbolTableDeleter {
    void operator()(SymbolTable* table) const;
};

// A set of named double variables in one symbol table, with the constant pi.
// A variable is either bound to a caller's double (by reference: later writes
// reach compiled expressions; the double must outlive them) or owned by the
// table, in which case it lives as long as any expression compiled against
// it. Copies share the same table and variables.
class ExpressionVariables {
public:
    ExpressionVariables();
    ~ExpressionVariables();
    ExpressionVariables(const ExpressionVariables& other);
    ExpressionVariables& operator=(const ExpressionVariables& other);

    // Binds name to value. False when the name is not a valid symbol or is
    // already taken.
    bool bind(const std::string& name, double& value);
    // Adds a variable owned by the table. False as for bind.
    bool add(const std::string& name, double initial = 0.0);
    // The variable's storage, or null when the name is unknown.
    double* find(const std::string& name) const;

    // The underlying table, for libraries that compile against it.
    SymbolTable& symbol_table();

private:
    std::unique_ptr<SymbolTable, SymbolTableDeleter> table_;
};

// One compiled expression. Evaluation reads the current values of the
// variables it was compiled against. Copies share the compiled form.
class Expression {
public:
    Expression();
    ~Expression();
    Expression(const Expression& other);
    Expression& operator=(const Expression& other);

    // Compiles text against variables. On failure returns false, leaves the
    // expression uncompiled and, when error is given, writes a message that
    // names the text, the parser's diagnostic and its position.
    bool compile(std::string_view text, ExpressionVariables& variables,
                 std::string* error = nullptr);

    bool is_compiled() const;
    const std::string& text() const { return text_; }

    // The value at the variables' current values; NaN when not compiled.
    double value() const;

private:
    struct Compiled;
    std::shared_ptr<Compiled> compiled_;
    std::string text_;
};

} // namespace corvex::detail
