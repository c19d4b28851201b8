// The only translation unit of Numora that includes the expression library.
// The library's settings stay at their defaults: the 2-D solver library
// compiles the same header and hands its own expressions to
// compile_time_dependent, so both sides must agree on the class layouts.
#include "detail/expression_engine.h"

#include <mrpt/3rdparty/exprtk.hpp>

#include <cstddef>

namespace numora::detail {

namespace {

using SymbolKind = exprtk::parser<double>::dependent_entity_collector::symbol_t;

// The library's settings with the collection of used variable names added.
constexpr std::size_t kCollectingOptions = exprtk::parser<double>::settings_t::compile_all_opts +
                                           exprtk::parser<double>::settings_t::e_collect_vars;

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
    // Without this option the parser records no names, and collected_variables() returns an empty
    // list.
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

void destroy(SymbolTable* table)
{
    delete table;
}

bool bind_variable(SymbolTable& table, const std::string& name, double& value)
{
    // The table keeps a reference to value, so the double must outlive the binding. The last
    // argument marks it as not constant: expressions read its current content at each evaluation.
    return table.add_variable(name, value, false);
}

const double* bound_storage(const SymbolTable& table, const std::string& name)
{
    // ref() yields the caller's own double, so the address can be compared with the one that was
    // bound.
    auto* node = table.get_variable(name);
    return node != nullptr ? &node->ref() : nullptr;
}

bool unbind_variable(SymbolTable& table, const std::string& name)
{
    // The flag has the node deleted too; the caller's double is not touched.
    return table.remove_variable(name, true);
}

void attach_table(Expression& expression, SymbolTable& table)
{
    expression.register_symbol_table(table);
}

void reset(Expression& expression, SymbolTable* table)
{
    // Assigning an empty expression gives up this handle's share of the compiled form and replaces
    // its list of tables. A handle made by share_expression() keeps the old form.
    Expression fresh;
    if (table != nullptr)
        fresh.register_symbol_table(*table);
    expression = fresh;
}

bool compile(Parser& parser, const std::string& text, Expression& expression)
{
    return parser.compile(text, expression);
}

std::vector<CollectedSymbol> collected_variables(Parser& parser)
{
    std::vector<SymbolKind> symbols;
    // The parser clears its collection when it compiles again, so the names must be read before
    // that.
    parser.dec().symbols(symbols);
    std::vector<CollectedSymbol> result;
    result.reserve(symbols.size());
    for (const SymbolKind& s : symbols)
        result.push_back({s.first, static_cast<int>(s.second)});
    return result;
}

double evaluate(const Expression& expression)
{
    return expression.value();
}

double evaluate_over_values(Expression& expression, int count, const std::string* names,
                            double* values, const std::string& text)
{
    // The expression shares ownership of this table, so it survives the return, but the values
    // array stays the caller's and must live as long as the expression is evaluated. For a new
    // expression, names {"x", "x"} with values {2, 5} and the text "x+1" give 3.
    SymbolTable table;
    if (names != nullptr && values != nullptr) {
        for (int i = 0; i < count; ++i)
            table.add_variable(names[i], values[i], false);
    }
    table.add_constants();
    expression.register_symbol_table(table);
    Parser parser;
    parser.compile(text, expression);
    return expression.value();
}

bool compile_time_dependent(Expression& expression, const std::string& text, double& t)
{
    SymbolTable table;
    table.add_pi();
    // Bound by reference, so one compilation serves every time step: "2*t" gives 6 at t = 3 and 8
    // once the caller sets t to 4. The caller's double must outlive the expression's use.
    table.add_variable("t", t, false);
    Parser parser;
    expression.register_symbol_table(table);
    return parser.compile(text, expression);
}

} // namespace numora::detail
