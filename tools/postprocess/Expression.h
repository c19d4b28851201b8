// The expression language of derivation recipes: decimal numbers, the
// symbols a recipe binds, + - * / ^ (power, right-associative, above the
// unary signs), parentheses and the functions sqrt, abs, sin, cos, exp and
// log (natural). Nothing else is accepted; a refused text throws ToolError
// with the reason and the position, and nothing is ever run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pyvista_tool {

class Expression {
public:
    // Parses text; symbols are the bound names, in the order their values
    // are given to evaluate().
    Expression(const std::string& text, const std::vector<std::string>& symbols);
    // The value for one sample; NaN and infinities propagate.
    double evaluate(const double* symbolValues) const;

private:
    enum class Op { Number, Symbol, Add, Sub, Mul, Div, Pow, Neg, Sqrt, Abs, Sin, Cos, Exp, Log };
    struct Step {
        Op op;
        double number = 0;
        std::size_t symbol = 0;
    };
    std::vector<Step> program_; // postfix
    std::size_t depth_ = 0;     // the evaluation stack's largest size
};

} // namespace pyvista_tool
