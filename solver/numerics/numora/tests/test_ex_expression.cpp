// The expression helpers: evaluation over named values and time-dependent
// compilation into a caller's expression. Expected values are exact in
// double (small integers, sin(pi/2) rounds to 1), so they are compared exactly.
#include "ex_expression.h"

#include "expression_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace engine = ombrelix::expression;
using engine::Expression;

// Opens the protected one-shot evaluation to the tests.
class OneShot : public ex::expression {
public:
    using ex::expression::get_svalue_expression;
};

// Hands the expression back to the engine's own destroy function instead of delete.
struct ExpressionDeleter {
    void operator()(Expression* e) const { engine::destroy(e); }
};
using ExpressionPtr = std::unique_ptr<Expression, ExpressionDeleter>;

ExpressionPtr new_expression()
{
    return ExpressionPtr(engine::make_expression());
}

// The compiled form reads the caller's t at each evaluation, so changing t from 3 to 4 moves 2*t
// from 6 to 8. The variable therefore has to outlive the evaluations.
TEST(TimeDependentExpression, EvaluatesAtEachTimeWithoutRecompiling)
{
    ExpressionPtr e = new_expression();
    double t = 3.0;
    EXPECT_EQ(ex::compile_expression_time_dependent(e.get(), "2*t", t), 0);
    EXPECT_EQ(engine::evaluate(*e), 6.0);
    t = 4.0;
    EXPECT_EQ(engine::evaluate(*e), 8.0);
}

TEST(TimeDependentExpression, KnowsPiButNoOtherConstant)
{
    double t = 0.0;
    ExpressionPtr e = new_expression();
    EXPECT_EQ(ex::compile_expression_time_dependent(e.get(), "sin(pi/2)", t), 0);
    EXPECT_EQ(engine::evaluate(*e), 1.0);
    for (const char* text : {"epsilon", "inf", "x*t"}) {
        SCOPED_TRACE(text);
        // A new expression for each text, so that no form compiled earlier plays a part.
        ExpressionPtr other = new_expression();
        EXPECT_EQ(ex::compile_expression_time_dependent(other.get(), text, t), 1);
    }
}

TEST(TimeDependentExpression, FailedTextKeepsTheEarlierForm)
{
    ExpressionPtr e = new_expression();
    double t = 2.0;
    ASSERT_EQ(ex::compile_expression_time_dependent(e.get(), "t+1", t), 0);
    // Empty, unfinished and unbalanced texts each return 1, and the form t+1 still gives 3 at t =
    // 2.
    for (const char* text : {"", "t+", "(t"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ex::compile_expression_time_dependent(e.get(), text, t), 1);
        EXPECT_EQ(engine::evaluate(*e), 3.0);
    }
    EXPECT_EQ(ex::compile_expression_time_dependent(nullptr, "t", t), 1);
}

// One row of the table below: names[i] is bound to values[i], so both lists need the same length.
struct ValuesCase {
    const char* label;
    std::vector<std::string> names;
    std::vector<double> values;
    const char* text;
    double expected; // NaN: the text does not compile on a new expression
};

// The comparison row yields 1 for true, which shows that both inf and epsilon are known. The rows
// that bind pi show that a variable of that name wins over the constant and that epsilon and inf
// are then missing too.
const ValuesCase kValueCases[] = {
    {"sum of x and y", {"x", "y"}, {1.0, 2.0}, "x+y", 3.0},
    {"function of x and y", {"x", "y"}, {3.0, 4.0}, "sqrt(x^2+y^2)", 5.0},
    {"first binding wins", {"x", "x"}, {1.0, 5.0}, "x", 1.0},
    {"standard constants", {}, {}, "inf > 1/epsilon", 1.0},
    {"variable in place of pi", {"pi"}, {3.0}, "pi", 3.0},
    {"no epsilon after pi", {"pi"}, {3.0}, "epsilon", NAN},
    {"no inf after pi", {"pi"}, {3.0}, "inf", NAN},
    {"empty text", {"x"}, {1.0}, "", NAN},
    {"unknown name", {"x"}, {1.0}, "z", NAN},
};

TEST(ValuesExpression, EvaluatesTextsOverNamedValues)
{
    for (const ValuesCase& c : kValueCases) {
        SCOPED_TRACE(c.label);
        OneShot e;
        // The evaluation takes a pointer to the values, so each case passes a copy and the shared
        // table stays const.
        std::vector<double> values = c.values;
        const double got = e.get_svalue_expression(static_cast<int>(c.names.size()), c.names.data(),
                                                   values.data(), c.text);
        // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.expected);
    }
}

// Runs on one object throughout, because each step depends on the form left by the one before.
TEST(ValuesExpression, FailedTextKeepsTheEarlierValueAndCopiesShareTheForm)
{
    OneShot e;
    const std::string names[] = {"x"};
    double values[] = {2.0};
    EXPECT_EQ(e.get_svalue_expression(1, names, values, "x*10"), 20.0);
    // A text that fails to compile, and a null text with no names, both return the value of the
    // earlier form, 2 * 10 = 20.
    EXPECT_EQ(e.get_svalue_expression(1, names, values, "x*"), 20.0);
    EXPECT_EQ(e.get_svalue_expression(0, nullptr, nullptr, nullptr), 20.0);

    const OneShot copy = e;
    // Changed after the copy was made: the copy gives 3 * 10 = 30, so it still reads this array,
    // which must stay alive as long as the form is evaluated.
    values[0] = 3.0;
    EXPECT_EQ(copy.value(), 30.0);
    OneShot moved = std::move(e);
    EXPECT_EQ(moved.value(), 30.0);
    // With no text ever compiled there is no form to evaluate, and the value is NaN.
    EXPECT_TRUE(std::isnan(OneShot().value()));
}

} // namespace
