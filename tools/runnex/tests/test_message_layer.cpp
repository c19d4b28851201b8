// The message layer runnex chooses before MPI starts: ob1 for a run started
// alone or whose ranks mpirun placed on one node; nothing under a launcher
// whose ranks may talk over a network the default layer knows better, or
// when the user chose a layer.
#include "MessageLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Environment = std::map<std::string, std::string>;

std::optional<std::string_view> layer_for(const Environment& environment)
{
    return runnex::message_layer_for([&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(MessageLayer, OnlyRunsOnOneMachineWithoutAChosenLayerTakeOb1)
{
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string_view> layer;
    };
    const Case cases[] = {
        {"alone", {{"PATH", "/usr/bin"}}, "ob1"},
        {"empty launcher variables", {{"OMPI_COMM_WORLD_SIZE", ""}, {"PMI_RANK", ""}}, "ob1"},
        {"Open MPI's mpirun, the node's size unknown",
         {{"OMPI_COMM_WORLD_SIZE", "4"}},
         std::nullopt},
        {"mpirun, every rank on this node",
         {{"OMPI_COMM_WORLD_SIZE", "4"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "4"}},
         "ob1"},
        {"mpirun, one rank",
         {{"OMPI_COMM_WORLD_SIZE", "1"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "1"}},
         "ob1"},
        {"mpirun over two nodes",
         {{"OMPI_COMM_WORLD_SIZE", "8"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "4"}},
         std::nullopt},
        {"mpirun on one node, the user's layer",
         {{"OMPI_COMM_WORLD_SIZE", "2"},
          {"OMPI_COMM_WORLD_LOCAL_SIZE", "2"},
          {"OMPI_MCA_pml", "ucx"}},
         std::nullopt},
        {"MPICH's Hydra", {{"PMI_RANK", "0"}, {"PMI_SIZE", "2"}}, std::nullopt},
        {"a PMIx launcher", {{"PMIX_RANK", "3"}}, std::nullopt},
        {"the user's layer", {{"OMPI_MCA_pml", "ucx"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer_for(c.environment), c.layer);
    }
}

// The choice reaches the environment MPI_Init reads, and a user's is kept.
TEST(MessageLayer, TheChoiceIsSetInTheEnvironmentUnlessTheUserMadeOne)
{
    const char* saved = std::getenv(runnex::kMessageLayerVariable);
    const std::optional<std::string> kept =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* launcher : {"OMPI_COMM_WORLD_SIZE", "PMI_RANK", "PMI_SIZE", "PMIX_RANK"})
        ASSERT_EQ(std::getenv(launcher), nullptr) << "the test runs alone: " << launcher;

    ::setenv(runnex::kMessageLayerVariable, "ucx", 1);
    runnex::choose_message_layer();
    EXPECT_STREQ(std::getenv(runnex::kMessageLayerVariable), "ucx");

    ::unsetenv(runnex::kMessageLayerVariable);
    runnex::choose_message_layer();
    EXPECT_STREQ(std::getenv(runnex::kMessageLayerVariable), "ob1");

    if (kept)
        ::setenv(runnex::kMessageLayerVariable, kept->c_str(), 1);
    else
        ::unsetenv(runnex::kMessageLayerVariable);
}

} // namespace
