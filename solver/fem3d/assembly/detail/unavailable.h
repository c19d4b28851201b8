// Requests of the assembly area that come with a later build
// (boundary-element meshes, e-oriented kernels): refused with
// yException3D (11, 0) "<what>: not available in this build".
#pragma once

namespace voluna::detail {

[[noreturn]] void not_available(const char* what);

} // namespace voluna::detail
