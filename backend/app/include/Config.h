// The backend's configuration record, filled once at start from APP_
// environment variables and then from the command line. Only a command line
// that does not parse is an error; a bad variable keeps its default.
#pragma once

#include "Error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

using Millis = std::chrono::milliseconds;

struct Config {
    std::string Port = "5100";
    std::string SessionToken;
    std::string Version;
    std::string DesktopEnv = "dev";
    std::string ProjectsRoot = "projects";
    std::string CaseLibraryDir;
    std::string CaseCatalogURL;
    std::string CaseCatalogPublicKey;
    std::string MaterialsLibraryDir;
    std::string UserMaterialsLibraryDir;
    std::string PublicDir;
    std::string CloudURL;
    bool CloudEnabled = false;
    std::string DeviceSignatureSecret; // a secret: never logged nor answered
    // The signed update channel the shell's installer reads too; when both
    // are set, the update check asks it instead of the cloud.
    std::string UpdateEndpoint;
    std::string UpdatePublicKey;
    std::string SolverPath;
    std::string SolverSuccessMarker = "The solving process is done.";
    std::string MesherDriver = "gmsh-file";
    std::string MesherPath;
    std::vector<std::string> MesherArgs;
    std::string MesherOutputFormat = "vtk";
    int MesherDimension = 3;
    double MesherGlobalSize = 0;
    int MesherAlgorithm2D = 0;
    int MesherAlgorithm3D = 0;
    int MesherElementOrder = 1;
    int MesherCurvatureElements = 0;
    std::optional<bool> MesherExtendFromBoundary;
    std::optional<bool> MesherRecombineAll;
    std::optional<bool> MesherOptimize;
    std::optional<bool> MesherOptimizeNetgen;
    std::optional<bool> MesherSaveAll;
    Millis MesherTimeout{600000};
    int MaxConcurrentJobs = 1;
    std::int64_t MaxUploadBytes = 2147483648LL;
    // An imported archive may inflate to this many times its own size. Project
    // files deflate 2-8 times (meshes, STEP, results) and a small project with
    // its near-empty run database about 14 times; a deflate bomb reaches ~1000.
    int MaxArchiveInflateRatio = 100;
    Millis CLIRunnerTimeout{0};
    std::string PostprocessCommand;
    std::vector<std::string> PostprocessArgs;
    Millis PostprocessTimeout{0};
    std::string PreviewCommand;
    std::vector<std::string> PreviewArgs;
    Millis PreviewTimeout{0};
    std::string CadInspectorCommand;
    std::vector<std::string> CadInspectorArgs;
    std::string FormwrightCommand;
    std::vector<std::string> FormwrightArgs;
    bool DisableLocalPreview = false;
    std::vector<std::string> LocalPreviewAllowedRoots;
    int JobRetentionDays = 0;
    int AssetGenerationKeep = 0;
    std::string AiSettingsPath;
    std::string AiSessionPath;
};

// The version used when nothing else names one.
inline constexpr const char* kBuiltinVersion = "0.2.124";

// True for the native CAD file extensions ".step", ".stp", ".iges", ".igs"
// and ".brep", compared in lower case.
bool isNativeCadExtension(std::string_view ext);

// Fills the record from the environment, then from args (the command line
// without the program name). The error is set only when args do not parse:
// "parse kor-backend flags: <reason>"; the flag parser has then printed its
// message and the usage to standard error.
Result<Config> LoadConfigArgsStrict(const std::vector<std::string>& args);

} // namespace kor::app
