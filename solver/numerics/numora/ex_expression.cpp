// The expression helpers, through the library interface of detail/.
#include "ex_expression.h"

#include "detail/expression_engine.h"

#include <limits>
#include <utility>

namespace ex {

expression::expression() : compiled_(numora::detail::make_expression()) {}

expression::expression(const expression& other)
    : compiled_(other.compiled_ != nullptr ? numora::detail::share_expression(*other.compiled_)
                                           : nullptr)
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
    numora::detail::destroy(compiled_);
}

double expression::value() const
{
    if (compiled_ == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return numora::detail::evaluate(*compiled_);
}

double expression::get_svalue_expression(int count, const std::string* names, double* values,
                                         const char* text)
{
    if (compiled_ == nullptr)
        compiled_ = numora::detail::make_expression();
    return numora::detail::evaluate_over_values(
        *compiled_, count, names, values, text != nullptr ? std::string(text) : std::string());
}

int compile_expression_time_dependent(exprtk::expression<double>* target, std::string text,
                                      double& t)
{
    if (target == nullptr)
        return 1;
    return numora::detail::compile_time_dependent(*target, text, t) ? 0 : 1;
}

} // namespace ex
