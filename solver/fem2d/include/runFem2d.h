// The free run entry of the 2-D library: one problem from its files, from
// start to end, keeping nothing between calls (CFem2dRunWrapper is the
// stateful alternative), and the interface version the host checks.
#pragma once

class ISolverContext;
class ISolverProgress;
namespace KOR {
class ILogger;
}

// Sets major and minor to the interface version, 1.1.
void checkVersion2(int& major, int& minor);

// Reads problem (base path without extension: ".prbmsh" or ".unv", and
// ".json"), applies the optional settings text ({"MatrixSolver": ...}),
// runs the formulation of code and prints "The solving process is done.".
// The host objects may be null and are never freed. Returns 0 after a run
// (also a cancelled one), 1040001 an unknown code, 1040002 "rmmd" and
// "*test-bem", 1040004 an unusable "formula", 1040005 "mp-sc-hct".
// yException2D is printed and thrown on; everything made is freed.
int runFem2d(const char* problem, const char* code, ISolverContext* context,
             ISolverProgress* progress, KOR::ILogger* logger, const char* settings);
