// The expression helpers, through the shared expression engine. Each
// compilation registers a new symbol table with the expression; the
// expression keeps it alive after the local handle is destroyed.
#include "ex_expression.h"

#include "expression_engine.h"

#include <limits>
#include <memory>
#include <utility>

namespace ex {

namespace {

namespace engine = ombrelix::expression;

struct TableDeleter {
    void operator()(engine::SymbolTable* table) const { engine::destroy(table); }
};
using TablePtr = std::unique_ptr<engine::SymbolTable, TableDeleter>;

// Binds names[i] to values[i] (repeats and invalid names skipped, the first
// binding wins) and the constants pi, epsilon and inf (stopping at the first
// one whose name is taken) in a new table, then compiles text. Returns the
// value of the expression's compiled form afterwards.
double evaluate_over_values(engine::Expression& expression, int count, const std::string* names,
                            double* values, const std::string& text)
{
    const TablePtr table(engine::make_symbol_table());
    if (names != nullptr && values != nullptr) {
        for (int i = 0; i < count; ++i)
            engine::bind_variable(*table, names[i], values[i]);
    }
    engine::add_constants(*table);
    engine::attach_table(expression, *table);
    engine::compile(text, expression);
    return engine::evaluate(expression);
}

} // namespace

expression::expression() : compiled_(engine::make_expression()) {}

expression::expression(const expression& other)
    : compiled_(other.compiled_ != nullptr ? engine::share_expression(*other.compiled_) : nullptr)
{
}

expression::expression(expression&& other) noexcept
    : compiled_(std::exchange(other.compiled_, nullptr))
{
}

expression& expression::operator=(const expression& other)
{
    if (this != &other) {
        expression copy(other);
        std::swap(compiled_, copy.compiled_);
    }
    return *this;
}

expression& expression::operator=(expression&& other) noexcept
{
    std::swap(compiled_, other.compiled_);
    return *this;
}

expression::~expression()
{
    engine::destroy(compiled_);
}

double expression::value() const
{
    if (compiled_ == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return engine::evaluate(*compiled_);
}

double expression::get_svalue_expression(int count, const std::string* names, double* values,
                                         const char* text)
{
    if (compiled_ == nullptr)
        compiled_ = engine::make_expression();
    return evaluate_over_values(*compiled_, count, names, values,
                                text != nullptr ? std::string(text) : std::string());
}

int compile_expression_time_dependent(exprtk::expression<double>* target, std::string text,
                                      double& t)
{
    if (target == nullptr)
        return 1;
    const TablePtr table(engine::make_symbol_table());
    engine::add_pi(*table);
    engine::bind_variable(*table, "t", t);
    engine::attach_table(*target, *table);
    return engine::compile(text, *target) ? 0 : 1;
}

} // namespace ex
