// A function of the parametric model: a variable of kind 3 with three value
// sequences that no member fills yet.
#pragma once

#include "Variable.h"

#include <vector>

namespace KOR {

class Function : public Variable {
public:
    // A variable made by the default constructor, then given kind 3.
    Function();
    ~Function() override;

    std::vector<double> list1;
    std::vector<double> list2;
    std::vector<double> list3;
};

} // namespace KOR
