// The message layer runnex chooses before MPI starts: ob1 for a run started
// alone; nothing under any launcher (whose ranks may talk over a network
// the default layer knows better) or when the user chose a layer.
#include "SingletonMessaging.h"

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
    return runnex::singleton_message_layer([&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(SingletonMessaging, OnlyARunStartedAloneWithoutAChosenLayerTakesOb1)
{
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string_view> layer;
    };
    const Case cases[] = {
        {"alone", {{"PATH", "/usr/bin"}}, "ob1"},
        {"empty launcher variables", {{"OMPI_COMM_WORLD_SIZE", ""}, {"PMI_RANK", ""}}, "ob1"},
        {"Open MPI's mpirun", {{"OMPI_COMM_WORLD_SIZE", "4"}}, std::nullopt},
        {"a singleton of mpirun", {{"OMPI_COMM_WORLD_SIZE", "1"}}, std::nullopt},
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
TEST(SingletonMessaging, TheChoiceIsSetInTheEnvironmentUnlessTheUserMadeOne)
{
    const char* saved = std::getenv(runnex::kMessageLayerVariable);
    const std::optional<std::string> kept =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* launcher : {"OMPI_COMM_WORLD_SIZE", "PMI_RANK", "PMI_SIZE", "PMIX_RANK"})
        ASSERT_EQ(std::getenv(launcher), nullptr) << "the test runs alone: " << launcher;

    ::setenv(runnex::kMessageLayerVariable, "ucx", 1);
    runnex::choose_singleton_message_layer();
    EXPECT_STREQ(std::getenv(runnex::kMessageLayerVariable), "ucx");

    ::unsetenv(runnex::kMessageLayerVariable);
    runnex::choose_singleton_message_layer();
    EXPECT_STREQ(std::getenv(runnex::kMessageLayerVariable), "ob1");

    if (kept)
        ::setenv(runnex::kMessageLayerVariable, kept->c_str(), 1);
    else
        ::unsetenv(runnex::kMessageLayerVariable);
}

} // namespace
