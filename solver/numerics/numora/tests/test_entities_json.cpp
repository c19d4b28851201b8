// The "Entities" JSON form of a variable container: the written text, the
// round trip into a second model, and the refusal of malformed values.
#include "model_fixture.h"

#include "Parameter.h"
#include "VariableContainer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace numora_test {
namespace {

using nlohmann::json;

// Saves variable containers to JSON and loads them back, checking return codes, printed text and
// the list of failed indices. A value whose outer structure is wrong is refused as a whole with 1
// and this message. Within a proper array, loading returns 0 even when single elements fail, and
// their positions go into the caller's list. Names already taken are skipped without being listed.
// Values are then read through the parameters to show that loaded expressions really work.
constexpr const char* kWrongStructure = "The data structure is wrong!\n";

TEST_F(VariableModel, EntitiesRoundTripThroughJson)
{
    std::string name = "a";
    std::string expression = "2";
    std::string unit = "m";
    std::string note = "pitch";
    model.add_parameter(name, expression, unit, note);
    KOR::Variable* b = variable("b", "a*3");

    // Writing the JSON also prints one line per entity, so the output is captured and compared
    // below.
    testing::internal::CaptureStdout();
    json saved = model.EntitiesToJson();
    const std::string printed = testing::internal::GetCapturedStdout();
    // The library's default object type sorts its keys, hence expression, name, note, unit
    // whatever the order of insertion.
    EXPECT_EQ(saved.dump(),
              R"({"Entities":[{"expression":"2","name":"a","note":"pitch","unit":"m"},)"
              R"({"expression":"a*3","name":"b","note":"","unit":""}]})");
    // Ids are read from the entities, so the expected text does not depend on where numbering
    // starts.
    const int a_id = model.entities[0]->id;
    EXPECT_EQ(printed, "entity: " + std::to_string(a_id) +
                           ", name: a, expression: 2, unit:m, note:pitch\n"
                           "entity: " +
                           std::to_string(b->id) + ", name: b, expression: a*3, unit:, note:\n");

    // A second table lets the same names be bound again. It is declared before the container that
    // points to it, so it is destroyed after it.
    SymbolTablePtr other_table = make_table();
    KOR::VariableContainer loaded(other_table.get());
    std::vector<int> failed;
    EXPECT_EQ(loaded.EntitiesFromJson(saved, failed), 0);
    EXPECT_TRUE(failed.empty());
    ASSERT_EQ(loaded.get_parameters().size(), 2u); // every loaded entity is a parameter
    EXPECT_EQ(loaded.get_parameters()[0]->value(), 2.0);
    EXPECT_EQ(loaded.get_parameters()[1]->value(), 6.0);
    EXPECT_EQ(loaded.get_parameters()[0]->unit, "m");
    EXPECT_EQ(loaded.EntitiesToJson(), saved);
}

TEST_F(VariableModel, EmptyContainerWritesNullWhichIsRefusedOnLoad)
{
    // With nothing to write, the value under the key is null instead of an empty array, so this
    // output cannot be loaded again.
    json saved = model.EntitiesToJson();
    EXPECT_EQ(saved.dump(), R"({"Entities":null})");

    json not_object = json::array();
    // The key differs by its lower-case first letter alone, which shows that the match is
    // case-sensitive.
    json without_key = {{"entities", json::array()}};
    json not_array = {{"Entities", "a"}};
    for (json* value : {&saved, &not_object, &without_key, &not_array}) {
        SCOPED_TRACE(value->dump());
        std::vector<int> failed;
        testing::internal::CaptureStdout();
        EXPECT_EQ(model.EntitiesFromJson(*value, failed), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kWrongStructure);
        EXPECT_TRUE(failed.empty());
    }
    EXPECT_TRUE(model.entities.empty());
}

TEST_F(VariableModel, IncompleteOrMistypedElementsAreListedAsFailed)
{
    // Elements 0 and 2 are complete. Element 1 lacks a name, 3 an expression, 4 has a number as
    // name, 5 an array as unit, and 6 is no object.
    json value = json::parse(R"({"Entities": [
        {"name": "a", "expression": "1"},
        {"expression": "2"},
        {"name": "c", "expression": "a+1"},
        {"name": "d"},
        {"name": 4, "expression": "1"},
        {"name": "f", "expression": "1", "unit": ["m"]},
        7
    ]})");
    std::vector<int> failed = {99}; // appended to, never cleared
    EXPECT_EQ(model.EntitiesFromJson(value, failed), 0);
    EXPECT_EQ(failed, (std::vector<int>{99, 1, 3, 4, 5, 6}));
    ASSERT_EQ(model.entities.size(), 2u);
    EXPECT_EQ(model.get_variable("c")->expression, "a+1");
    // c is a+1 with a = 1, so the failed element between them did not stop the load. The cast
    // relies on loaded entities being parameters.
    EXPECT_EQ(static_cast<KOR::Parameter*>(model.get_variable("c"))->value(), 2.0);
}

TEST_F(VariableModel, LoadedNamesThatAreTakenAreDropped)
{
    parameter("a", "1");
    json value = json::parse(
        R"({"Entities": [{"name": "a", "expression": "5"}, {"name": "b", "expression": "a*2"}]})");
    std::vector<int> failed;
    EXPECT_EQ(model.EntitiesFromJson(value, failed), 0);
    EXPECT_TRUE(failed.empty());
    ASSERT_EQ(model.entities.size(), 2u);
    // b = a*2 gives 2 from the existing a = 1; had the loaded a replaced it, the result would be
    // 10.
    EXPECT_EQ(static_cast<KOR::Parameter*>(model.get_variable("b"))->value(), 2.0);
}

} // namespace
} // namespace numora_test
