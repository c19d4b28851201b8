// Name storage of the boundary-condition entries.
#pragma once

namespace planix_detail {

// Replaces *slot (freed with delete[]) by a zero-filled copy of text in
// strlen(text) + 4 bytes; a null text leaves *slot null.
void store_entry_name(char*& slot, const char* text);

} // namespace planix_detail
