// A solver stage reported to the host: its text shown, and whether the host
// cancelled. Without a host (no context or progress object) nothing is shown
// and nothing is cancelled.
#pragma once

class Fem3d_Sys;

namespace voluna::detail {

bool report_stage(const Fem3d_Sys* sys, const char* text);

} // namespace voluna::detail
