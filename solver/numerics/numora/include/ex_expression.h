// Expression helpers over the expression library: a one-shot evaluation of a
// text over named values, and the compilation of a text in the time "t" into
// a caller's expression. The library itself stays out of this header; an
// ex::expression holds its compiled expression through a pointer, and copies
// share one compiled form through the library's reference count.
#pragma once

#include "exprtk_fwd.h"

#include <string>

namespace ex {

class expression {
public:
    // An empty expression; it evaluates to NaN.
    expression();
    expression(const expression& other);
    expression(expression&& other) noexcept;
    expression& operator=(const expression& other);
    expression& operator=(expression&& other) noexcept;
    ~expression();

    // The value of the compiled form; NaN when nothing compiled yet.
    double value() const;

protected:
    // Binds names[i] to values[i] (count pairs; a repeated or invalid name is
    // skipped, the first binding wins) plus the constants pi, epsilon and inf
    // in a new symbol table, compiles text and returns the value. A text that
    // does not compile leaves the earlier form, so a new expression gives NaN.
    // The doubles must outlive every later evaluation.
    double get_svalue_expression(int count, const std::string* names, double* values,
                                 const char* text);

private:
    exprtk::expression<double>* compiled_; // owned; null only after a move
};

// Compiles text into *target over a new symbol table holding the constant pi
// and "t" bound to the caller's double, which must outlive the expression.
// 0 when the text compiled; 1 when it did not (or target is null), leaving
// the earlier compiled form. Prints nothing.
int compile_expression_time_dependent(exprtk::expression<double>* target, std::string text,
                                      double& t);

} // namespace ex
