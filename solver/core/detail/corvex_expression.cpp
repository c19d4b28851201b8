// Expressions and their variables on the shared expression engine. Compiled
// expressions hold the symbol table by its shared handle, so table-owned
// variables outlive the ExpressionVariables that made them.
#include "detail/corvex_expression.h"

#include "expression_engine.h"

#include <limits>

namespace corvex::detail {

namespace {

namespace engine = ombrelix::expression;

// An empty diagnostic still gives a complete message: for the text "x+" it reads: cannot compile
// expression "x+": unknown error.
std::string compile_error_message(std::string_view text, const std::string& diagnostic)
{
    std::string message = "cannot compile expression \"";
    message.append(text);
    message += "\": ";
    return message + (diagnostic.empty() ? std::string("unknown error") : diagnostic);
}

} // namespace

// Gives the handle back to the engine that made it. unique_ptr does not call this for a null
// pointer.
void SymbolTableDeleter::operator()(SymbolTable* table) const
{
    engine::destroy(table);
}

ExpressionVariables::ExpressionVariables() : table_(engine::make_symbol_table())
{
    engine::add_pi(*table_);
}

ExpressionVariables::~ExpressionVariables() = default;

// Takes a second handle on the same table, so a variable added through one copy is found through
// the other. The declared copy operations leave the class without a move, so no object loses its
// table that way.
ExpressionVariables::ExpressionVariables(const ExpressionVariables& other)
    : table_(engine::share_symbol_table(*other.table_))
{
}

ExpressionVariables& ExpressionVariables::operator=(const ExpressionVariables& other)
{
    // The new handle is obtained before reset() releases the old one.
    if (this != &other)
        table_.reset(engine::share_symbol_table(*other.table_));
    return *this;
}

bool ExpressionVariables::bind(const std::string& name, double& value)
{
    return engine::bind_variable(*table_, name, value);
}

bool ExpressionVariables::add(const std::string& name, double initial)
{
    return engine::create_variable(*table_, name, initial);
}

double* ExpressionVariables::find(const std::string& name) const
{
    // The pointer leads into the table itself: a value written through it is seen by the next
    // evaluation.
    return engine::variable_storage(*table_, name);
}

SymbolTable& ExpressionVariables::symbol_table()
{
    return *table_;
}

// One compiled form, shared by the copies of an Expression.
struct Expression::Compiled {
    Compiled() : expression(engine::make_expression()) {}
    // The destructor destroys the raw pointer, so a copy would destroy the same engine expression
    // twice. Sharing goes through the shared_ptr in Expression instead.
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() { engine::destroy(expression); }

    engine::Expression* expression;
};

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression& other) = default;
Expression& Expression::operator=(const Expression& other) = default;

bool Expression::compile(std::string_view text, ExpressionVariables& variables, std::string* error)
{
    // The new form is built aside and not in the existing one, which copies of this Expression may
    // still be using.
    auto compiled = std::make_shared<Compiled>();
    // The table must be attached before compiling, because the parser looks up the variable names
    // in it.
    engine::attach_table(*compiled->expression, variables.symbol_table());
    const std::string source(text);
    std::string diagnostic;
    if (!engine::compile(source, *compiled->expression, &diagnostic)) {
        // A failure also drops an earlier compiled form, so value() gives NaN rather than the
        // result of the previous formula. The text that failed is kept.
        compiled_.reset();
        text_ = source;
        if (error)
            *error = compile_error_message(text, diagnostic);
        return false;
    }
    // Only this object moves to the new form; earlier copies go on evaluating the old one.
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
    return engine::evaluate(*compiled_->expression);
}

} // namespace corvex::detail
