// A parameter: a variable of kind 1 whose value is its own member own_value.
#pragma once

#include "Variable.h"

#include <cstdint>

namespace KOR {

class Parameter : public Variable {
public:
    // Kind 1, variable type 1; values and value_ptr point at own_value.
    Parameter();
    ~Parameter() override;

    double value() const;
    // Writes own_value without evaluating anything.
    void setValue(double new_value);

    std::int32_t geometrical; // 1 marks a geometrical parameter
    double own_value;
};

} // namespace KOR
