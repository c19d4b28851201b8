// Tessivo: the exported members of the field-quantity result record. The
// definitions are shared with the solver libraries that compile the record
// into themselves, so they live in the shared detail header.
#include "detail/FieldQuantityValue_impl.h"
