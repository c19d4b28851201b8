// The program's entry: command dispatch, the import and self-check command
// lines, and how an import failure reaches standard error and result.json.
#pragma once

namespace formwright {

// Dispatches on the first argument: "edit-session", "evaluate", else the
// import frame. Returns the exit status.
int runFormwright(int argc, char** argv);

// "self-check" or "import --request <path> --result <path>".
int executeImpl(int argc, char** argv);

// The edit commands: not available in this build (failure record, exit 1).
int runEvaluate(int argc, char** argv);
int runEditSession();

}  // namespace formwright
