// The owned expression of a motion or Dirichlet record, made and evaluated
// through the shared expression engine.
#include "detail/expression_handle.h"

#include "expression_engine.h"

namespace planix::detail {

ExpressionHandle::ExpressionHandle() : expression_(ombrelix::expression::make_expression()) {}

ExpressionHandle::~ExpressionHandle()
{
    ombrelix::expression::destroy(expression_);
}

double ExpressionHandle::value() const
{
    return ombrelix::expression::evaluate(*expression_);
}

} // namespace planix::detail
