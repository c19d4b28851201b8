// Voluna's own copy of the field-quantity record's members (the library
// does not link Tessivo; see the header).
#include "detail/FieldQuantityValue_impl.h"
