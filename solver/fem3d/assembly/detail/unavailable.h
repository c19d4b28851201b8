// Requests of the assembly area that come with a later build (domain
// groups, boundary-element meshes, e-oriented kernels): refused with
// yException3D (11, 0) "<what>: not available in this build".
#pragma once

class fem3d_DomainGroup;

namespace voluna::detail {

[[noreturn]] void not_available(const char* what);
// Throws when group is not null, naming the operation.
void refuse_domain_group(const fem3d_DomainGroup* group, const char* operation);

} // namespace voluna::detail
