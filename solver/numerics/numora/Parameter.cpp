// The parameter: a variable that keeps its value in its own member.
#include "Parameter.h"

namespace KOR {

Parameter::Parameter() : Variable(KOR_VARIABLE_TYPE_PARAMETER), geometrical(0), own_value(0.0)
{
    type = KOR_PARAMETER;
    values = &own_value;
    value_ptr = &own_value;
}

Parameter::~Parameter() = default;

double Parameter::value() const
{
    return own_value;
}

void Parameter::setValue(double new_value)
{
    own_value = new_value;
}

} // namespace KOR
