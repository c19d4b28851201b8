// The program's entry: command dispatch, the import and self-check command
// lines, and how an import failure reaches standard error and result.json.
#pragma once

namespace formwright {

// Dispatches on the first argument: "edit-session", "evaluate", else the
// import frame. Returns the exit status.
int runFormwright(int argc, char** argv);

// "self-check" or "import --request <path> --result <path>".
int executeImpl(int argc, char** argv);

// "evaluate --request <path> --result <path>": one edit request; 0 when the
// result file was written, else 1 after the failure record.
int runEvaluate(int argc, char** argv);
// "edit-session": request lines on standard input, one "KOR_CAD_DONE <code>"
// answer line each; 0 at the end of input, 1 on a line that is no request.
int runEditSession();

} // namespace formwright
