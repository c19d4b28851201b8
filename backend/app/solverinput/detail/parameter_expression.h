// Arithmetic expressions of global parameters and constant-expression
// properties, with physical dimensions. The parser reads a C-like expression
// language (any operator, member access, indexing, calls, character, string
// and imaginary literals) and keeps a post-order list of nodes in which only
// the evaluated subset is spelled out; every other construct becomes one
// "refused" node. The list is flat, so neither evaluation nor destruction
// recurses, however long the expression; nesting (parentheses, unary
// operators, arguments) deeper than kMaxExpressionNesting is a parse error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::solverinput::detail {

// Exponents of kg, m, s, A, K; equal only when all five are exactly equal.
using parameterDimension = std::array<double, 5>;

struct parameterQuantity {
    double value = 0;
    parameterDimension dimension{};
    bool referenced = false; // uses at least one global parameter
};

inline constexpr int kMaxExpressionNesting = 256;
inline constexpr double kPi = 3.141592653589793;

inline constexpr const char* kRefusedConstruct =
    "use numbers, parameter names, + - * /, parentheses or sqrt";
inline constexpr const char* kMismatchedSum =
    "addition and subtraction require matching dimensions";
inline constexpr const char* kDivisionByZero = "division by zero";
inline constexpr const char* kNegativeSqrt = "sqrt requires a nonnegative value";

struct ExpressionNode {
    enum class Kind : std::uint8_t {
        Number,     // ref: index into numbers
        BadNumber,  // ref: index into texts (the conversion's failure)
        Identifier, // ref: index into texts
        Plus,       // unary
        Negate,     // unary
        OtherUnary, // evaluated, then refused
        Add,
        Subtract,
        Multiply,
        Divide,
        OtherBinary, // both operands evaluated, then refused
        Sqrt,
        Refused, // refused without evaluating anything
    };
    Kind kind;
    std::uint32_t ref = 0;
};

struct ParsedExpression {
    std::vector<ExpressionNode> nodes; // post-order: operands before their operator
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

// Parses text as exactly one expression; false on a parse error.
bool parseParameterExpression(std::string_view text, ParsedExpression& out);

// What a lookup answers for an identifier: a quantity, a failure text, or
// Pending when the value is not known yet (the run then stops at that node
// and continues after resume()).
struct LookupAnswer {
    enum class Kind : std::uint8_t { Value, Failure, Pending };
    Kind kind = Kind::Value;
    parameterQuantity quantity;
    std::string failure;
};
using IdentifierLookup = std::function<LookupAnswer(const std::string& name)>;

// One evaluation of a parsed expression with the rules of the subset. The
// first failure decides; after it no identifier is looked up, and only an
// enclosing refused unary operator replaces its text.
class ExpressionRun {
public:
    explicit ExpressionRun(const ParsedExpression& expression) : expression_(&expression) {}

    // Runs until the expression is evaluated (true) or the lookup answers
    // Pending (false).
    bool run(const IdentifierLookup& lookup);
    // Gives the pending identifier its answer (Value or Failure).
    void resume(const LookupAnswer& answer);

    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    const parameterQuantity& result() const { return stack_.back().quantity; }

private:
    struct Entry {
        parameterQuantity quantity;
        bool failed = false;
    };
    void fail(std::string text);
    void push(const parameterQuantity& q) { stack_.push_back({q, false}); }
    void apply(const ExpressionNode& node);
    void applyUnary(ExpressionNode::Kind kind);
    void applyBinary(ExpressionNode::Kind kind);

    const ParsedExpression* expression_;
    std::size_t pc_ = 0;
    std::vector<Entry> stack_;
    bool failed_ = false;
    std::string failure_;
};

// Evaluates without suspension: the lookup never answers Pending.
struct EvaluationOutcome {
    bool ok = false;
    parameterQuantity quantity;
    std::string failure;
};
EvaluationOutcome evaluateParsedExpression(const ParsedExpression& expression,
                                           const IdentifierLookup& lookup);

} // namespace kor::solverinput::detail
