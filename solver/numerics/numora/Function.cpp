// The function entity.
#include "Function.h"

namespace KOR {

Function::Function()
{
    type = KOR_FUNCTION;
}

Function::~Function() = default;

} // namespace KOR
