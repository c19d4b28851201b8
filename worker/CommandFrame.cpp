/*
 * Picks the command from the first argument and, for an import, frames the whole run: it parses
 * the options, loads the request, runs the import and writes the result file. Edit commands are
 * passed on to their own entry points. The worker state is created before anything can fail and
 * carries the current stage and its start time, so a failure at any point inside the frame can be
 * reported with its stage, duration and message.
 */
#include "CommandFrame.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <Standard_Failure.hxx>

#include "ImportDriver.h"
#include "ImportRequest.h"
#include "JsonWriter.h"
#include "ResultFile.h"
#include "WorkerProtocol.h"
#include "WorkerState.h"

namespace formwright {

namespace {

// Accepts the two options in either order. Giving one of them twice still passes the count of six,
// but leaves the other path empty, which the last check catches.
void parseImportCommandLine(int argc, char** argv, std::filesystem::path& requestPath,
                            std::filesystem::path& resultPath)
{
    if (argc != 6 || std::string_view(argv[1]) != "import")
        throw std::runtime_error(
            "usage: formwright.exe import --request <request.json> --result <result.json>");
    for (int i = 2; i < 6; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--request")
            requestPath = utf8Path(argv[i + 1]);
        else if (option == "--result")
            resultPath = utf8Path(argv[i + 1]);
        else
            throw std::runtime_error("unknown command-line option: " + std::string(option));
    }
    if (requestPath.empty() || resultPath.empty())
        throw std::runtime_error("both --request and --result are required");
}

// Reports through the stage event, standard error and, if its path is known, the result file. The
// clock runs in nanoseconds, so 2500000 becomes 2.5 ms.
int reportImportFailure(WorkerState& state, const std::filesystem::path& resultPath,
                        const std::string& message)
{
    const double duration = static_cast<double>(steadyNowNs() - state.stageStart) / 1e6;
    state.timings[state.currentStage] = duration;
    emitStageEvent(state.currentStage, "failed", duration, [&](JsonWriter& writer) {
        writer.key("message");
        writer.string(message);
    });
    sampleProcessMemory(state.statistics);
    std::cerr << "formwright: " << message << '\n' << std::flush;
    if (!resultPath.empty()) {
        // Failing to write the result must not hide the first error, so it is only logged and the
        // exit code stays 1.
        try {
            writeResultFile(resultPath, state, false, state.currentStage, message);
        } catch (const std::exception& e) {
            std::cerr << "formwright: failed to write result.json: " << e.what() << '\n'
                      << std::flush;
        }
    }
    return 1;
}

} // namespace

int executeImpl(int argc, char** argv)
{
    // Answers directly on standard output, so it has to come before that stream is reserved for
    // events.
    if (argc == 2 && std::string_view(argv[1]) == "self-check") {
        std::string line = "{\"ok\":true,\"protocol_version\":\"";
        line += kProtocolId;
        line += "\",\"occt_version\":\"";
        line += kernelVersion();
        line += "\"}\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return 0;
    }

    reserveStandardOutputForEvents();
    routeKernelMessagesToStandardError();
    WorkerState state;
    state.currentStage = "prepare_input";
    state.stageStart = steadyNowNs();
    std::filesystem::path resultPath;
    std::string message;
    try {
        std::filesystem::path requestPath;
        std::filesystem::path parsedResult;
        parseImportCommandLine(argc, argv, requestPath, parsedResult);
        // Set only after the whole command line was accepted; until then a failure writes no
        // result file.
        resultPath = parsedResult;
        beginStage(state, "prepare_input");
        // Assigns just the WorkerRequest part, which leaves the stage and timing fields of the
        // state intact.
        static_cast<WorkerRequest&>(state) = loadImportRequest(requestPath);
        state.requestAccepted = true;
        runImport(state);
        sampleProcessMemory(state.statistics);
        writeResultFile(resultPath, state, true, "", "");
        return 0;
    } catch (const Standard_Failure& failure) {
        const char* text = failure.GetMessageString();
        message = text ? text : "OCCT Standard_Failure";
    } catch (const std::exception& e) {
        message = e.what();
    }
    return reportImportFailure(state, resultPath, message);
}

// Anything other than the two edit commands, including no argument at all, goes to executeImpl,
// which rejects what it does not know.
int runFormwright(int argc, char** argv)
{
    if (argc >= 2 && std::string_view(argv[1]) == "edit-session")
        return runEditSession();
    if (argc >= 2 && std::string_view(argv[1]) == "evaluate")
        return runEvaluate(argc, argv);
    return executeImpl(argc, argv);
}

} // namespace formwright
