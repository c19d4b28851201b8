// The free run entry of the 3-D library: one problem from its files, from
// start to end, keeping nothing between calls, and the interface version
// the host checks.
#pragma once

class ISolverContext;
class ISolverProgress;
namespace KOR {
class ILogger;
}

// Sets major and minor to 1.
void checkVersion3(int& major, int& minor);

// Reads problem (base path without extension: ".prbmsh" or ".unv", and
// ".json"), runs the formulation of code and prints "The solving process is
// done.". settings is accepted and not read; the host objects may be null
// and are never freed. Returns 1 for a null path or code, 0 when the
// progress object cancels before the read, 1040001 an unknown code (refused before the read),
// 1040002 "rmmd", "rndmv" and "mp-qms-hcs", else the formulation's result
// (the done line is printed only when it is 0).
// yException3D is printed and thrown on; everything made here is freed on
// every road.
int runFem3d(const char* problem, const char* code, ISolverContext* context,
             ISolverProgress* progress, KOR::ILogger* logger, const char* settings);
