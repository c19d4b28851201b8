// The parametric variable model: evaluation in dependency order, links,
// renaming, deletion, refused names and cycles. Values are sums and products
// of small integers, exact in double, so they are compared exactly.
#include "model_fixture.h"

#include "Parameter.h"
#include "Variable.h"
#include "VariableContainer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace numora_test {
namespace {

using KOR::Parameter;
using KOR::Variable;

TEST_F(VariableModel, ParametersEvaluateAndSortInDependencyOrder)
{
    Parameter* a = parameter("a", "2");
    Parameter* b = parameter("b", "a*3");
    testing::internal::CaptureStdout();
    Parameter* c = parameter("c", "B+a+b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a type: 1\nb type: 1\n");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->value(), 2.0);
    EXPECT_EQ(b->value(), 6.0);
    EXPECT_EQ(c->value(), 14.0);

    EXPECT_EQ(model.sort_variables(), 0);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(model.get_independents(), std::vector<Variable*>{a});
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(b->out_links, std::set<Variable*>{a});
    EXPECT_EQ(c->out_links, (std::set<Variable*>{a, b}));
    EXPECT_GT(c->index, b->index);
    EXPECT_EQ(a->in_links, (std::set<Variable*>{b, c}));
}

TEST_F(VariableModel, ChangingAnExpressionUpdatesItsDependants)
{
    Parameter* a = parameter("a", "2");
    Parameter* b = parameter("b", "a*3");
    EXPECT_EQ(a->modify("a", "5", "", ""), 0);
    EXPECT_EQ(a->value(), 5.0);
    EXPECT_EQ(b->value(), 15.0);
    EXPECT_FALSE(b->outdated);
}

TEST_F(VariableModel, UnitAndNoteAreReplacedOnlyByNonEmptyTexts)
{
    std::string name = "a";
    std::string expression = "1";
    std::string unit = "m";
    std::string note = "length";
    Parameter* a = model.add_parameter(name, expression, unit, note);
    a->modify("a", "1", "", "");
    EXPECT_EQ(a->unit, "m");
    EXPECT_EQ(a->note, "length");
    a->modify("a", "1", "mm", "width");
    EXPECT_EQ(a->unit, "mm");
    EXPECT_EQ(a->note, "width");
}

// The container is in insertion order Top, Base; only the links put Base first.
TEST_F(VariableModel, NamesWithCapitalLettersAreLinkedToTheirDependants)
{
    Parameter* top = parameter("Top", "Base+1"); // Base unknown yet: kept unevaluated
    Parameter* base = parameter("Base", "1");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(model.update(true), 0);
    EXPECT_EQ(top->out_links, std::set<Variable*>{base});
    EXPECT_EQ(top->value(), 2.0);

    base->modify("Base", "7", "", "");
    EXPECT_EQ(top->value(), 8.0);
    EXPECT_EQ(model.entities.front(), base);
}

TEST_F(VariableModel, VariablesOfKindTwoKeepTheirValueInStorageOfTheirOwn)
{
    Variable* v = variable("v", "2");
    Variable* w = variable("w", "v*4");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(v->type, KOR_VARIABLE);
    ASSERT_NE(v->get_values(), nullptr);
    EXPECT_EQ(*v->get_values(), 2.0);
    EXPECT_EQ(*w->get_values(), 8.0);
    v->modify("v", "3", "", "");
    EXPECT_EQ(*w->get_values(), 12.0);
}

TEST_F(VariableModel, RenamingMarksDependantsOutdatedAndUnlinksThem)
{
    Parameter* a = parameter("a", "2");
    Parameter* b = parameter("b", "a*3");
    a->modify("c", "2", "", "");

    EXPECT_EQ(model.get_variable("a"), nullptr);
    EXPECT_EQ(model.get_variable("c"), a);
    EXPECT_TRUE(b->outdated);
    EXPECT_TRUE(b->out_links.empty());
    EXPECT_TRUE(a->in_links.empty());
    EXPECT_EQ(b->value(), 6.0); // its text names a symbol that is gone: not evaluated
    EXPECT_EQ(b->update(), 1);

    // A new "a" makes b's text valid again.
    parameter("a", "4");
    EXPECT_EQ(model.update(true), 0);
    EXPECT_FALSE(b->outdated);
    EXPECT_EQ(b->value(), 12.0);
}

TEST_F(VariableModel, DeletingAVariableFreesItsNameAndStopsItsDependants)
{
    Parameter* a = parameter("a", "2");
    Parameter* b = parameter("b", "a*3");
    model.sort_variables();
    EXPECT_EQ(model.delete_variable(a), 0);
    EXPECT_EQ(model.entities.size(), 1u);
    EXPECT_TRUE(model.get_independents().empty());
    EXPECT_TRUE(b->out_links.empty());
    EXPECT_TRUE(b->outdated);
    EXPECT_EQ(model.update(false), 0); // b is not evaluated over the freed value
    EXPECT_EQ(b->value(), 6.0);

    ASSERT_NE(parameter("a", "4"), nullptr);
    model.update(true);
    EXPECT_EQ(b->value(), 12.0);
}

TEST_F(VariableModel, DuplicateNamesAreRefusedWithNothingLeftBehind)
{
    Parameter* a = parameter("a", "2");
    const std::int32_t next_id = KOR::EntityContainer::max_id;
    for (const char* name : {"a", "A"}) { // the symbol table ignores case
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(parameter(name, "5"), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Variable 5 is registered failed.\n");
    }
    EXPECT_EQ(KOR::EntityContainer::max_id, next_id + 2); // ids are consumed, never reused
    EXPECT_EQ(model.entities.size(), 1u);
    EXPECT_EQ(model.get_entities().front(), a);
    Parameter* b = parameter("b", "a*3"); // a is still bound to its own value
    EXPECT_EQ(b->value(), 6.0);
}

TEST_F(VariableModel, ExpressionOverAnUnknownNameIsKeptUnevaluated)
{
    testing::internal::CaptureStdout();
    Parameter* p = parameter("p", "zz*2");
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "\n Variable p = zz*2 is compiled failed.\nVariable expression zz*2 is parsed failed.\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(model.entities.size(), 1u);
    EXPECT_TRUE(p->outdated);
    EXPECT_EQ(p->value(), 0.0);

    std::string name = "q";
    std::string expression = "zz*2";
    std::string unit;
    std::string note;
    KOR::Entity* q = model.add_entity(name, expression, unit, note, KOR_PARAMETER);
    EXPECT_EQ(model.register_variable(static_cast<Variable*>(q), true), -1);
    EXPECT_EQ(model.register_variable(nullptr, true), 2);
    EXPECT_EQ(model.parse_variable_expression(nullptr), 2);
}

TEST_F(VariableModel, CompileFailureKeepsTheFormerFormValueAndLinks)
{
    Parameter* a = parameter("a", "2");
    Parameter* b = parameter("b", "a*3");
    b->modify("b", "a*", "", "");
    EXPECT_EQ(b->expression, "a*");
    EXPECT_EQ(b->out_links, std::set<Variable*>{a});
    a->modify("a", "4", "", "");
    EXPECT_EQ(b->value(), 12.0); // the former form a*3
}

struct CycleCase {
    const char* label;
    const char* first;   // expression of a
    const char* second;  // expression of b
    const char* closing; // new expression of a, closing the cycle
};
const CycleCase kCycles[] = {
    {"two variables", "1", "a+1", "b+1"},
    {"self reference", "1", "2", "a+1"},
};

TEST_F(VariableModel, DependencyCycleIsReportedAndLeftUnevaluated)
{
    for (const CycleCase& c : kCycles) {
        SCOPED_TRACE(c.label);
        model.clear_parameters();
        Parameter* a = parameter("a", c.first);
        Parameter* b = parameter("b", c.second);
        Parameter* user = parameter("user", "a*10");
        const double a_before = a->value();

        testing::internal::CaptureStdout();
        EXPECT_EQ(a->modify("a", c.closing, "", ""), 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Error: variable a is not evaluated: its expression depends on a "
                               "cycle of variables.\n"),
                  std::string::npos);
        EXPECT_TRUE(a->is_selfreference());
        EXPECT_EQ(a->index, -1);
        EXPECT_EQ(user->index, -1);
        EXPECT_EQ(a->value(), a_before);
        EXPECT_EQ(model.sort_variables(), 1);
        EXPECT_EQ(model.entities.back()->get_index(), std::numeric_limits<std::size_t>::max());
        (void)b;
    }
}

TEST_F(VariableModel, ReachabilityFollowsOutLinksTransitively)
{
    Parameter* a = parameter("a", "1");
    Parameter* b = parameter("b", "a");
    Parameter* c = parameter("c", "b");
    model.sort_variables();
    EXPECT_EQ(c->get_dependents(), (std::set<Variable*>{a, b}));
    EXPECT_TRUE(c->in_outstreams(a));
    EXPECT_FALSE(a->in_outstreams(c));
    EXPECT_FALSE(c->is_selfreference());
    EXPECT_EQ(c->get_max_outlink_index(), 1); // b's number
    EXPECT_EQ(a->get_max_outlink_index(), -1);
    EXPECT_TRUE(c->outLinks_updated());
    b->outdated = true;
    EXPECT_FALSE(c->outLinks_updated());

    a->modify("a", "c", "", ""); // closes a cycle: nothing depends on a finite chain
    EXPECT_TRUE(c->get_dependents().empty());
}

TEST_F(VariableModel, ClearParametersEmptiesTheContainerAndTheSymbolTable)
{
    parameter("a", "1");
    parameter("b", "a+1");
    EXPECT_EQ(model.clear_parameters(), 0);
    EXPECT_TRUE(model.entities.empty());
    Parameter* a = parameter("a", "3"); // the name is free again
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value(), 3.0);
}

TEST_F(VariableModel, UnregisteringANameNotBoundToTheVariableIsRefused)
{
    Parameter* a = parameter("a", "1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(model.unregister_variable(a), 0);
    EXPECT_EQ(model.unregister_variable(a), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Variable a is unregistered failed.\n");
    EXPECT_EQ(model.unregister_variable(nullptr), 2);
}

TEST_F(VariableModel, LookUpsByKindAndDeletionById)
{
    Parameter* p = parameter("p", "1");
    Variable* v = variable("v", "2");
    p->geometrical = 1;
    EXPECT_EQ(model.get_variables(), (std::vector<Variable*>{p, v}));
    EXPECT_EQ(model.get_parameters(), std::vector<Parameter*>{p});
    EXPECT_EQ(model.get_geometrical_parameter(), std::vector<Parameter*>{p});
    EXPECT_EQ(model.get_entities_by_type(KOR_VARIABLE), std::vector<KOR::Entity*>{v});
    EXPECT_EQ(model.get_entity(1), v);
    EXPECT_EQ(model.get_entity(2), nullptr);

    EXPECT_EQ(model.delete_entity(KOR::EntityContainer::max_id + 100), 0);
    EXPECT_EQ(model.entities.size(), 2u);
    EXPECT_EQ(model.delete_entity(v->id), 0);
    EXPECT_EQ(model.entities.size(), 1u);
}

TEST(EntityContainer, OnlyParametersAndVariablesAreMadeAndEachTakesAnId)
{
    KOR::EntityContainer container;
    const std::int32_t first = KOR::EntityContainer::max_id;
    KOR::Entity* function = container.new_entity("f", "1", "", "", KOR_FUNCTION);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(KOR::EntityContainer::max_id, first);

    std::string name = "p";
    std::string expression = "1";
    std::string unit = "V";
    std::string note = "supply";
    KOR::Entity* p = container.add_entity(name, expression, unit, note, KOR_PARAMETER);
    KOR::Entity* v = container.add_entity(name, expression, unit, note, KOR_VARIABLE);
    EXPECT_EQ(p->get_type(), KOR_PARAMETER);
    EXPECT_EQ(v->get_type(), KOR_VARIABLE);
    EXPECT_EQ(p->get_id(), first);
    EXPECT_EQ(v->get_id(), first + 1);
    EXPECT_EQ(p->unit, "V");
    EXPECT_EQ(container.get_entity("p"), p); // the first of that name
    EXPECT_EQ(container.get_entity("P"), nullptr);
    EXPECT_EQ(container.copy(), nullptr);
}

TEST(Entity, IndexAndPartitionAreSignExtended)
{
    KOR::Variable fresh;
    EXPECT_EQ(fresh.index, -1);
    EXPECT_EQ(fresh.get_index(), std::numeric_limits<std::size_t>::max());
    fresh.setPartition(0x12345);
    EXPECT_EQ(fresh.getPartition(), 0x2345);
    fresh.setPartition(0xFFFF);
    EXPECT_EQ(fresh.getPartition(), -1);
    EXPECT_EQ(fresh.getVisibility(), 1);
}

} // namespace
} // namespace numora_test
