// The one translation unit of the library that includes the expression
// library. Compiled expressions hold the symbol table by its shared handle,
// so table-owned variables outlive the ExpressionVariables that made them.
#include "detail/corvex_expression.h"

#include <mrpt/3rdparty/exprtk.hpp>

#include <limits>

namespace corvex::detail {

namespace {

std::string compile_error_message(std::string_view text, const exprtk::parser<double>& parser)
{
    std::string message = "cannot compile expression \"";
    message.append(text);
    message += "\": ";
    if (parser.error_count() == 0)
        return message + "unknown error";
    const exprtk::parser_error::type error = parser.get_error(0);
    message += error.diagnostic;
    message += " at position " + std::to_string(error.token.position);
    return message;
}

}  // namespace

ExpressionVariables::ExpressionVariables() : table_(std::make_unique<SymbolTable>())
{
    table_->add_pi();
}

ExpressionVariables::~ExpressionVariables() = default;

ExpressionVariables::ExpressionVariables(const ExpressionVariables& other)
    : table_(std::make_unique<SymbolTable>(*other.table_))
{
}

ExpressionVariables& ExpressionVariables::operator=(const ExpressionVariables& other)
{
    if (this != &other)
        *table_ = *other.table_;
    return *this;
}

bool ExpressionVariables::bind(const std::string& name, double& value)
{
    return table_->add_variable(name, value);
}

bool ExpressionVariables::add(const std::string& name, double initial)
{
    return table_->create_variable(name, initial);
}

double* ExpressionVariables::find(const std::string& name) const
{
    exprtk::details::variable_node<double>* node = table_->get_variable(name);
    return node ? &node->ref() : nullptr;
}

SymbolTable& ExpressionVariables::symbol_table()
{
    return *table_;
}

struct Expression::Compiled {
    exprtk::expression<double> expression;
};

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression& other) = default;
Expression& Expression::operator=(const Expression& other) = default;

bool Expression::compile(std::string_view text, ExpressionVariables& variables, std::string* error)
{
    auto compiled = std::make_shared<Compiled>();
    compiled->expression.register_symbol_table(variables.symbol_table());
    exprtk::parser<double> parser;
    const std::string source(text);
    if (!parser.compile(source, compiled->expression)) {
        compiled_.reset();
        text_ = source;
        if (error)
            *error = compile_error_message(text, parser);
        return false;
    }
    compiled_ = std::move(compiled);
    text_ = source;
    return true;
}

bool Expression::is_compiled() const
{
    return compiled_ != nullptr;
}

double Expression::value() const
{
    if (!compiled_)
        return std::numeric_limits<double>::quiet_NaN();
    return compiled_->expression.value();
}

}  // namespace corvex::detail
