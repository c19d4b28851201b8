// The only translation unit of the system that includes the expression
// library. The library's settings stay at their defaults. The build compiles
// this unit without sanitizer instrumentation (see CMakeLists.txt).
#include "expression_engine.h"

#include <mrpt/3rdparty/exprtk.hpp>

#include <cstddef>

namespace ombrelix::expression {

namespace {

using SymbolKind = Parser::dependent_entity_collector::symbol_t;

// The library's settings with the collection of used variable names added.
constexpr std::size_t kCollectingOptions =
    Parser::settings_t::compile_all_opts + Parser::settings_t::e_collect_vars;

} // namespace

Expression* make_expression()
{
    return new Expression();
}

Expression* share_expression(const Expression& source)
{
    return new Expression(source);
}

void destroy(Expression* expression)
{
    delete expression;
}

Parser* make_parser(bool collect_variables)
{
    // The settings are handed over when the parser is built, so a parser made without collection
    // needs replacing, not switching, to get the names.
    if (collect_variables)
        return new Parser(Parser::settings_t(kCollectingOptions));
    return new Parser();
}

void destroy(Parser* parser)
{
    delete parser;
}

SymbolTable* make_symbol_table()
{
    return new SymbolTable();
}

SymbolTable* share_symbol_table(const SymbolTable& source)
{
    return new SymbolTable(source);
}

void destroy(SymbolTable* table)
{
    delete table;
}

bool add_pi(SymbolTable& table)
{
    return table.add_pi();
}

void add_constants(SymbolTable& table)
{
    table.add_constants();
}

bool bind_variable(SymbolTable& table, const std::string& name, double& value)
{
    // The false marks the variable as not constant, so an expression may also assign to it and
    // thereby write into the caller's double.
    return table.add_variable(name, value, false);
}

bool create_variable(SymbolTable& table, const std::string& name, double initial)
{
    return table.create_variable(name, initial);
}

double* variable_storage(const SymbolTable& table, const std::string& name)
{
    // The lookup yields the library's node, and ref() the double behind it: the caller's own for a
    // bound variable, the table's for a created one. The pointer therefore stays usable only as
    // long as that double does.
    exprtk::details::variable_node<double>* node = table.get_variable(name);
    return node != nullptr ? &node->ref() : nullptr;
}

bool unbind_variable(SymbolTable& table, const std::string& name)
{
    // The true asks the library to delete the node as well as the name. A double bound by
    // bind_variable belongs to the caller and is not freed with it.
    return table.remove_variable(name, true);
}

void attach_table(Expression& expression, SymbolTable& table)
{
    expression.register_symbol_table(table);
}

void reset(Expression& expression, SymbolTable* table)
{
    // The table is registered with the empty expression before the assignment, which replaces
    // compiled form and table list together. Only this handle changes: one made earlier by
    // share_expression keeps the old compiled form.
    Expression fresh;
    if (table != nullptr)
        fresh.register_symbol_table(*table);
    expression = fresh;
}

bool compile(Parser& parser, const std::string& text, Expression& expression)
{
    return parser.compile(text, expression);
}

bool compile(const std::string& text, Expression& expression, std::string* diagnostic)
{
    Parser parser;
    if (parser.compile(text, expression))
        return true;
    if (diagnostic != nullptr) {
        diagnostic->clear();
        // get_error throws for an index out of range, so the count is checked first; without an
        // error the text stays cleared.
        if (parser.error_count() > 0) {
            // The position is an offset counted from 0, so an unknown y in "x + y" is reported at
            // position 4.
            const exprtk::parser_error::type error = parser.get_error(0);
            *diagnostic = error.diagnostic + " at position " + std::to_string(error.token.position);
        }
    }
    return false;
}

std::vector<CollectedSymbol> collected_variables(Parser& parser)
{
    // With a parser that was made without collection this list stays empty, and so does the
    // result.
    std::vector<SymbolKind> symbols;
    parser.dec().symbols(symbols);
    std::vector<CollectedSymbol> result;
    result.reserve(symbols.size());
    // The library's enum becomes a plain int, because callers see the parser only as a
    // forward-declared type.
    for (const SymbolKind& s : symbols)
        result.push_back({s.first, static_cast<int>(s.second)});
    return result;
}

double evaluate(const Expression& expression)
{
    return expression.value();
}

} // namespace ombrelix::expression
