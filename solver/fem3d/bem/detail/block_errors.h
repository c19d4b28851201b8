// The refusal of an inconsistent block structure, shared by the structure
// and the block solver: the line, then yException3D (11, 1050029).
#pragma once

namespace voluna::detail {

[[noreturn]] void refuse_block_structure();

} // namespace voluna::detail
