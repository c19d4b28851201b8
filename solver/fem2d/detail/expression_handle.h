// An owned compiled expression of the expression library, held through a
// pointer so that headers of the library need not include it. It is made by
// the shared expression engine, so Numora's ex::compile_expression_time_dependent
// can compile into it.
#pragma once

#include "exprtk_fwd.h"

namespace planix::detail {

class ExpressionHandle {
public:
    // An empty expression: it evaluates to NaN until something compiles into it.
    ExpressionHandle();
    ExpressionHandle(const ExpressionHandle&) = delete;
    ExpressionHandle& operator=(const ExpressionHandle&) = delete;
    ~ExpressionHandle();

    // The expression itself, owned by the handle; never null.
    exprtk::expression<double>* get() const { return expression_; }
    // The value at the current values of the variables it was compiled against.
    double value() const;

private:
    exprtk::expression<double>* expression_;
};

} // namespace planix::detail
