// The flags of Fem_Sys::sys_flags that the 3-D reader sets for the
// formulations ([0] is the problem's transient switch).
#pragma once

namespace voluna::detail {

// "Solver" "nonlinear" "newton": the h-oriented transient's static state
// takes Newton passes (default: the relaxed fixed point).
inline constexpr int kNewtonStaticFlag = 1;

} // namespace voluna::detail
