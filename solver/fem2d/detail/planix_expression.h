// Run-time expressions of Planix over the caller's named doubles. The
// expression library (exprtk) is compiled in planix_expression.cpp only;
// records hold an Expression through a pointer.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace planix_detail {

// A name bound by reference to a caller's double, which must outlive every
// evaluation of expressions compiled against it.
struct ExpressionVariable {
    const char* name;
    double* value;
};

// One compiled expression; the constant pi is always defined.
class Expression {
public:
    Expression();
    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // Compiles text against the variables. On failure returns false, keeps
    // the earlier compiled form and writes the parser's diagnostic with its
    // position to error.
    bool compile(std::string_view text, std::initializer_list<ExpressionVariable> variables,
                 std::string& error);
    bool is_compiled() const { return compiled_ != nullptr; }
    // The value at the variables' current values; NaN when nothing compiled.
    double value() const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace planix_detail
