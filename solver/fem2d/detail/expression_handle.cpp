// The one translation unit of Planix that includes the expression library.
#include "detail/expression_handle.h"

#include <mrpt/3rdparty/exprtk.hpp>

namespace planix::detail {

ExpressionHandle::ExpressionHandle() : expression_(new exprtk::expression<double>()) {}

ExpressionHandle::~ExpressionHandle()
{
    delete expression_;
}

double ExpressionHandle::value() const
{
    return expression_->value();
}

}  // namespace planix::detail
