// A stand-in for formwright's "edit-session" in unit tests: a Python script
// that serves request lines like the real program. What it does with a
// request is named by the request file: either a plain word ("ok", "one",
// "letter", "nospace", "die", "hang", "exit-after", "long") or, for an edit
// request, the "stand_in" member of its first operation, defaulting to
// "ok". Each request appends its mode to "runs.log" beside the script, and writes it to the FIFO
// "reached" there when a test made one (testing::StandInSignal). With an edit request it
// writes result.json, preview.json and the asked outputs the way the real evaluation does (the
// edited model is a copy of the source when there is one). Other commands than "edit-session" run
// the program that KOR_STAND_IN_FORMWRIGHT names.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace kor::app::stand_in {

inline constexpr const char* kScript = R"PY(#!/usr/bin/python3
import json, os, sys
if sys.argv[-1] != "edit-session":
    # Other commands (the import) go to the real formwright when one is named.
    real = os.environ.get("KOR_STAND_IN_FORMWRIGHT")
    if real:
        os.execv(real, [real] + sys.argv[1:])
    sys.exit(2)
prefix = sys.argv[1:-1]
for line in sys.stdin:
    req = json.loads(line)
    text = open(req["request"]).read()
    edit = None
    try:
        edit = json.loads(text)
        ops = edit.get("operations") or []
        mode = (ops[0].get("stand_in") if ops else None) or "ok"
    except Exception:
        mode = text.strip()
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    with open(os.path.join(here, "runs.log"), "a") as log:
        log.write(mode + "\n")
    if os.path.exists(os.path.join(here, "reached")):
        with open(os.path.join(here, "reached"), "w") as reached:
            reached.write(mode + "\n")
    if mode == "die":
        sys.exit(3)
    if mode == "hang":
        sys.stdin.readline()
        continue
    print("progress line before the answer", flush=True)
    if mode == "nospace":
        print("KOR_CAD_DONE", flush=True)
    if mode == "long":
        print("x" * 70000, flush=True)
    if edit is None:
        with open(req["result"], "w") as out:
            json.dump({"pid": os.getpid(), "argv": prefix}, out)
    else:
        bodies = 0 if mode == "empty" else 1
        outcome = "failed" if mode == "fail" else "ready"
        with open(edit["output_preview"], "w") as out:
            out.write("not json" if mode == "badpreview" else json.dumps({"bodies": bodies, "ops": len(ops)}))
        if "output_step" in edit:
            # The edited model is the source itself when there is one.
            if edit["source_path"]:
                open(edit["output_step"], "wb").write(open(edit["source_path"], "rb").read())
            else:
                open(edit["output_step"], "w").write("ISO-10303-21; stand-in %d ops\n" % len(ops))
        if "output_region_assembly" in edit:
            kind = "sheet" if mode == "sheet" else "solid"
            json.dump({"definitions": {"d": {"bodies": [{"kind": kind}]}}}, open(edit["output_region_assembly"], "w"))
        if "output_model" in edit:
            open(edit["output_model"], "w").write("model")
        if mode != "noresult":
            with open(req["result"], "w") as out:
                json.dump({"outcome": outcome, "operation_id": ops[0].get("id", "") if ops else "",
                           "message": "stand-in failure" if mode == "fail" else "", "body_count": bodies,
                           "pid": os.getpid()}, out)
    code = {"one": "1", "letter": "x", "exit1": "1"}.get(mode, "0")
    print("KOR_CAD_DONE " + code, flush=True)
    if mode == "exit-after":
        sys.exit(0)
)PY";

// Writes the script into dir and returns its path.
inline std::string write(const std::string& dir)
{
    const std::string path = dir + "/formwright-stand-in.py";
    std::ofstream(path) << kScript;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

} // namespace kor::app::stand_in
