// The statuses a 3-D run entry returns in place of a solved run's 0: the
// dispatch's own, and a formulation's whose linear solve failed.
#pragma once

namespace voluna::detail {

constexpr int kStatusNoProblem = 1040001;   // a code without a row
constexpr int kStatusNotRun = 1040002;      // "rmmd", "rndmv", "mp-qms-hcs"
constexpr int kStatusSolveFailed = 1040003; // a formulation whose linear solve failed

} // namespace voluna::detail
