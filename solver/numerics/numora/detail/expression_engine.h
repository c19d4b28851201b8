// The small interface through which Numora uses the expression library. Its
// one implementation file is the only place that includes the library header
// (about a minute of compile time per file); everything else sees pointers to
// forward-declared types. Objects made here are freed with the matching
// destroy(); none of these functions throws.
#pragma once

#include "exprtk_fwd.h"

#include <string>
#include <vector>

namespace numora::detail {

using Expression = exprtk::expression<double>;
using Parser = exprtk::parser<double>;
using SymbolTable = exprtk::symbol_table<double>;

// A name that a compilation used, lower-cased by the library, with the
// library's number for the kind of symbol (1 variable, 2 vector, ...).
struct CollectedSymbol {
    std::string name;
    int kind;
};

// A new empty expression; it evaluates to NaN.
Expression* make_expression();
// A second handle on source's compiled form and symbol tables (reference counted).
Expression* share_expression(const Expression& source);
void destroy(Expression* expression);

// A parser with the library's default settings; collect_variables switches
// on the collection of the variable names a compilation uses.
Parser* make_parser(bool collect_variables);
void destroy(Parser* parser);

SymbolTable* make_symbol_table();
void destroy(SymbolTable* table);

// Binds name to the caller's double; false when the name is not a valid
// symbol or is already in the table (names compare without case).
bool bind_variable(SymbolTable& table, const std::string& name, double& value);
// The double that table binds name to; null when the name is not bound.
const double* bound_storage(const SymbolTable& table, const std::string& name);
// Removes name and frees its node; expressions compiled with it must be
// reset before this is called.
bool unbind_variable(SymbolTable& table, const std::string& name);

void attach_table(Expression& expression, SymbolTable& table);
// Drops the compiled form (the expression then evaluates to NaN) and leaves
// the expression with table as its only symbol table (none when null).
void reset(Expression& expression, SymbolTable* table);

// Compiles text into expression; on failure the expression keeps its
// previous compiled form.
bool compile(Parser& parser, const std::string& text, Expression& expression);
// The symbols the last successful compilation used, sorted, without repeats.
std::vector<CollectedSymbol> collected_variables(Parser& parser);
double evaluate(const Expression& expression);

// Appends a new table binding names[i] to values[i] (repeats and invalid
// names skipped, first binding wins) and the constants pi, epsilon and inf
// (stopping at the first one whose name is taken), then compiles text.
// Returns the value of the expression's compiled form afterwards.
double evaluate_over_values(Expression& expression, int count, const std::string* names,
                            double* values, const std::string& text);
// Appends a new table with the constant pi and the variable t bound to the
// caller's double, then compiles text; false when it does not compile.
bool compile_time_dependent(Expression& expression, const std::string& text, double& t);

} // namespace numora::detail
