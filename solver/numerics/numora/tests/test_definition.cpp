// The process-wide list of definitions and its current index. The fixture
// empties the list and resets the index before and after every test.
#include "Definition.h"
#include "FunctionContainer.h"
#include "Parameter.h"
#include "VariableContainer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KOR::Definition;

// Checks how definitions enter and leave a shared static list and how the current index follows.
// Constructing a Definition is enough to register it, so many tests drop the pointer from new and
// look at the list instead. Since the list and _current are static, each test starts from an empty
// list and index -1, and lookups with an index, with -1 or by name are compared against both. The
// last tests go through a definition to its variable and function containers.
class DefinitionList : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        Definition::delete_definitions();
        Definition::_current = -1;
    }
};

TEST_F(DefinitionList, CurrentOnAnEmptyListMakesAnUnnamedDefinition)
{
    testing::internal::CaptureStdout();
    Definition* made = Definition::current(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No current definition available: creating one");
    ASSERT_EQ(Definition::list.size(), 1u);
    EXPECT_EQ(made, Definition::list[0]);
    EXPECT_EQ(made->name, "");
    // Asking with -1 leaves the index alone, even though an entry now exists at 0.
    EXPECT_EQ(Definition::_current, -1);
}

TEST_F(DefinitionList, CurrentStoresTheIndexAndFallsBackToTheLast)
{
    auto* first = new Definition("first");
    auto* second = new Definition("second");
    struct Case {
        int asked;
        Definition* expected;
        int stored;
    };
    // The cases run in order and share the index. 5 lies past the two entries, so the last is
    // returned while 5 is stored; -1 then reads that 5 and again ends at the last. After 0 is
    // stored, -1 returns the first.
    const Case cases[] = {{5, second, 5}, {-1, second, 5}, {0, first, 0}, {-1, first, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(Definition::current(c.asked), c.expected);
        EXPECT_EQ(Definition::_current, c.stored);
    }
}

TEST_F(DefinitionList, LookUpByNameSelectsOrMakesADefinition)
{
    new Definition("one");
    Definition* two = new Definition("two");
    new Definition("three");
    EXPECT_EQ(Definition::get_definition_by_name("two"), two);
    // The match sits between two others, so neither the first nor the last entry would pass.
    EXPECT_EQ(Definition::_current, 1);

    const std::string long_name = "a_name_longer_than_fifteen_characters";
    testing::internal::CaptureStdout();
    Definition* made = Definition::get_definition_by_name(long_name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No definiation with name " + long_name + ": creating one");
    ASSERT_EQ(Definition::list.size(), 4u);
    EXPECT_EQ(Definition::list[3], made);
    EXPECT_EQ(made->name, long_name);
    // The new definition is appended and selected: three existed, so it gets index 3.
    EXPECT_EQ(Definition::_current, 3);
}

TEST_F(DefinitionList, MakingADefinitionHidesEveryEarlierOne)
{
    Definition* first = new Definition();
    // Set to 1 first so that the 0 below shows a change made by the second constructor.
    first->setVisibility(1);
    Definition* second = new Definition();
    EXPECT_EQ(first->getVisibility(), 0);
    EXPECT_EQ(second->getVisibility(), 0);
}

TEST_F(DefinitionList, DeleteDefinitionsEmptiesTheListAndKeepsTheIndex)
{
    new Definition("a");
    new Definition("b");
    new Definition("c");
    // Stores an index other than -1, which makes it visible that emptying the list does not reset
    // it.
    Definition::current(2);
    Definition::delete_definitions();
    EXPECT_TRUE(Definition::list.empty());
    EXPECT_EQ(Definition::_current, 2);
}

TEST_F(DefinitionList, DestroyingOneDefinitionTakesItOutOfTheList)
{
    Definition* first = new Definition("first");
    Definition* second = new Definition("second");
    delete first;
    ASSERT_EQ(Definition::list.size(), 1u);
    // The remaining entry moves down to index 0.
    EXPECT_EQ(Definition::list[0], second);
}

// Each definition binds names in a table of its own.
TEST_F(DefinitionList, DefinitionsHoldSeparateModels)
{
    for (const char* definition_name : {"rotor", "stator"}) {
        SCOPED_TRACE(definition_name);
        // Both definitions use the same names a and b. The value 2 * 3 = 6 in each shows that the
        // second can bind them although the first already has.
        KOR::VariableContainer* model =
            Definition::get_definition_by_name(definition_name)->get_variable_container();
        std::string a = "a";
        std::string two = "2";
        std::string b = "b";
        std::string a_times_three = "a*3";
        std::string empty;
        model->add_parameter(a, two, empty, empty);
        KOR::Parameter* product = model->add_parameter(b, a_times_three, empty, empty);
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->value(), 6.0); // exact: a product of small integers
    }
}

TEST_F(DefinitionList, FunctionsCannotBeAddedYet)
{
    KOR::FunctionContainer* functions = Definition::current(-1)->get_function_container();
    EXPECT_EQ(functions->add_function("f", "x*2", "", ""), 0);
    EXPECT_TRUE(functions->get_functions().empty());
    EXPECT_TRUE(functions->entities.empty());
    // The second call with -1 finds the definition made by the first and falls back to it as the
    // last entry.
    EXPECT_EQ(Definition::current(-1)->update(), 0);
}

} // namespace
