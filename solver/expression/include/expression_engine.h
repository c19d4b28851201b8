// The one interface through which every library of the system uses the
// expression library (exprtk). Its one implementation file is the only unit
// that includes the library header (about a minute of compile time and more
// than a GB per unit), so all libraries share one build of it with the
// library's default settings, and expressions, parsers and symbol tables made
// here may be handed between libraries. Everything else sees pointers to the
// forward-declared types. Objects made here are freed with the matching
// destroy(); none of these functions throws.
#pragma once

#include "exprtk_fwd.h"

#include <string>
#include <vector>

namespace ombrelix::expression {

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

// A new empty symbol table.
SymbolTable* make_symbol_table();
// A second handle on source's variables: a variable added through either
// handle is seen by both and lives until the last handle and the last
// expression compiled against them are gone.
SymbolTable* share_symbol_table(const SymbolTable& source);
void destroy(SymbolTable* table);

// Adds the constant pi; false when the name is taken.
bool add_pi(SymbolTable& table);
// Adds the constants pi, epsilon and inf, stopping at the first name taken.
void add_constants(SymbolTable& table);
// Binds name to the caller's double, which must outlive every expression
// compiled with it; false when the name is not a valid symbol or is already
// in the table (names compare without case).
bool bind_variable(SymbolTable& table, const std::string& name, double& value);
// Adds a variable owned by the table; false as for bind_variable.
bool create_variable(SymbolTable& table, const std::string& name, double initial);
// The double that table holds for name; null when the name is unknown.
double* variable_storage(const SymbolTable& table, const std::string& name);
// Removes name and frees its node; expressions compiled with it must be
// reset before this is called.
bool unbind_variable(SymbolTable& table, const std::string& name);

// Registers table with expression; the expression keeps a handle on it.
void attach_table(Expression& expression, SymbolTable& table);
// Drops the compiled form (the expression then evaluates to NaN) and leaves
// the expression with table as its only symbol table (none when null).
void reset(Expression& expression, SymbolTable* table);

// Compiles text into expression against its registered tables; on failure
// the expression keeps its previous compiled form.
bool compile(Parser& parser, const std::string& text, Expression& expression);
// The same with a parser of the default settings; on failure, when
// diagnostic is given, writes the parser's first error and its position
// ("... at position N"), or an empty text when the parser gave none.
bool compile(const std::string& text, Expression& expression, std::string* diagnostic = nullptr);
// The symbols the last successful compilation used, sorted, without repeats.
std::vector<CollectedSymbol> collected_variables(Parser& parser);
// The value at the current values of the variables it was compiled against.
double evaluate(const Expression& expression);

} // namespace ombrelix::expression
