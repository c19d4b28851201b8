// A recursive-descent parser of the recipe expressions into a postfix
// program, and its evaluation over a fixed-size stack.
#include "Expression.h"

#include "WorkFolder.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace pyvista_tool {

namespace {

// Checked before parsing starts, so the length of the program is bounded too.
constexpr std::size_t kMaxExpressionLength = 4096;
// Counted by nest(); it bounds the recursion of the parser on texts such as a long run of "(" or
// "-".
constexpr int kMaxNesting = 64;

} // namespace

// Each grammar level is a method that calls the next tighter one: sum, product, unary, power,
// primary. A level emits its operator only after both operands were emitted, which gives the
// postfix order: a+b*c comes out as a, b, c, *, +. An object is good for one parse, since at_ and
// nesting_ are never reset.
class ExpressionParser {
public:
    ExpressionParser(const std::string& text, const std::vector<std::string>& symbols) : text_(text)
    {
        // A symbol's index is its position in the list and later selects its entry in the values
        // given to evaluate(). For a repeated name emplace keeps the first index.
        for (std::size_t i = 0; i < symbols.size(); ++i)
            symbols_.emplace(symbols[i], i);
    }

    template <class Emit> void parse(const Emit& emit)
    {
        // Must come before sum(), which starts the recursion.
        if (text_.size() > kMaxExpressionLength)
            fail("is longer than " + std::to_string(kMaxExpressionLength) + " characters");
        emit_ = emit;
        sum();
        // sum() stops at the first character it cannot use, so leftover text has to be refused
        // here: "2 x" parses 2 and then fails at "x", as there is no implied multiplication.
        skipSpace();
        if (at_ < text_.size())
            fail("has an unexpected " + quotedAt());
    }

    std::map<std::string, std::size_t> symbols_;

private:
    using EmitFn = std::function<void(int, double, std::size_t)>;

    // at_ counts from zero and the message from one. Callers that have already read a whole token
    // set at_ back to its start first, so that the position points at the token.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw ToolError("expression \"" + text_ + "\" " + why + " (at character " +
                        std::to_string(at_ + 1) +
                        "); expressions take numbers, bound symbols, + - * / ^, parentheses and "
                        "sqrt, abs, sin, cos, "
                        "exp, log");
    }

    // Requires at_ < text_.size(); both callers have checked it.
    std::string quotedAt() const { return "\"" + std::string(1, text_[at_]) + "\""; }

    void skipSpace()
    {
        // The cast matters: isspace and its relatives are undefined for negative char values,
        // which non-ASCII bytes can be.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }

    // On a mismatch only blanks have been skipped, so the caller can try another character next.
    bool take(char c)
    {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void sum()
    {
        product();
        // Looping instead of recursing makes the operators left-associative: 8-3-2 emits 8, 3, -,
        // 2, - and gives 3.
        for (;;) {
            if (take('+')) {
                product();
                // The first argument of emit_ is the position of the operation in Expression::Op,
                // which the constructor casts back. Reordering that enum changes the meaning of
                // every number passed here.
                emit_(2, 0, 0);
            } else if (take('-')) {
                product();
                emit_(3, 0, 0);
            } else {
                return;
            }
        }
    }

    void product()
    {
        unary();
        for (;;) {
            if (take('*')) {
                unary();
                emit_(4, 0, 0);
            } else if (take('/')) {
                unary();
                emit_(5, 0, 0);
            } else {
                return;
            }
        }
    }

    // Signs bind below the power: -x^2 is -(x^2).
    void unary()
    {
        if (take('-')) {
            nest([&] { unary(); });
            emit_(7, 0, 0);
            return;
        }
        // A plus sign emits nothing but still counts as a nesting level.
        if (take('+')) {
            nest([&] { unary(); });
            return;
        }
        power();
    }

    void power()
    {
        primary();
        if (take('^')) {
            // Reading the exponent through unary() admits 2^-1 and makes the power
            // right-associative: 2^3^2 emits 2, 3, 2, ^, ^ and gives 2^9 = 512.
            nest([&] { unary(); });
            emit_(6, 0, 0);
        }
    }

    template <class F> void nest(const F& f)
    {
        // Level 64 is accepted and level 65 refused. The count is not restored when f() throws,
        // which ends the parse anyway.
        if (++nesting_ > kMaxNesting)
            fail("nests deeper than " + std::to_string(kMaxNesting) + " levels");
        f();
        --nesting_;
    }

    void primary()
    {
        skipSpace();
        if (at_ >= text_.size())
            fail("ends where a value is expected");
        const char c = text_[at_];
        if (c == '(') {
            ++at_;
            nest([&] { sum(); });
            if (!take(')'))
                fail("misses a closing parenthesis");
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            number();
            return;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = at_;
            while (at_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
                ++at_;
            const std::string name = text_.substr(start, at_ - start);
            static const std::map<std::string, int> functions = {
                {"sqrt", 8}, {"abs", 9}, {"sin", 10}, {"cos", 11}, {"exp", 12}, {"log", 13}};
            // Symbols are looked up before functions, so a recipe that binds "abs" hides the
            // function, and "abs(x)" then fails at the parenthesis.
            const auto symbol = symbols_.find(name);
            if (symbol != symbols_.end()) {
                emit_(1, 0, symbol->second);
                return;
            }
            const auto function = functions.find(name);
            if (function == functions.end()) {
                at_ = start;
                fail("names \"" + name +
                     "\", which is neither a bound symbol nor a known function");
            }
            if (!take('('))
                fail("calls " + name + " without parentheses");
            nest([&] { sum(); });
            if (!take(')'))
                fail("misses a closing parenthesis");
            emit_(function->second, 0, 0);
            return;
        }
        fail("has an unexpected " + quotedAt());
    }

    void number()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
            ++at_;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
        }
        // The exponent is consumed only when a digit follows. In "2e" the number ends at 2, and
        // the "e" is then refused as unexpected.
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            std::size_t e = at_ + 1;
            if (e < text_.size() && (text_[e] == '+' || text_[e] == '-'))
                ++e;
            if (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) {
                at_ = e;
                while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                    ++at_;
            }
        }
        const std::string literal = text_.substr(start, at_ - start);
        if (literal == ".") {
            at_ = start;
            fail("has a number without digits");
        }
        char* end = nullptr;
        const double x = std::strtod(literal.c_str(), &end);
        // strtod returns infinity for a literal such as 1e999, which isfinite refuses here.
        if (!end || *end != '\0' || !std::isfinite(x)) {
            at_ = start;
            fail("has a number out of range");
        }
        emit_(0, x, 0);
    }

    // A reference, so the text must outlive the parser.
    const std::string& text_;
    std::size_t at_ = 0;
    int nesting_ = 0;
    EmitFn emit_;
};

Expression::Expression(const std::string& text, const std::vector<std::string>& symbols)
{
    ExpressionParser parser(text, symbols);
    std::size_t size = 0;
    // size replays the stack height evaluate() will have: operands push, binary operators take one
    // off, and unary operations leave it alone. For a+b*c it runs 1, 2, 3, 2, 1, so depth_ becomes
    // 3.
    parser.parse([&](int op, double number, std::size_t symbol) {
        const Op o = static_cast<Op>(op);
        program_.push_back({o, number, symbol});
        if (o == Op::Number || o == Op::Symbol)
            depth_ = std::max(depth_, ++size);
        else if (o == Op::Add || o == Op::Sub || o == Op::Mul || o == Op::Div || o == Op::Pow)
            --size;
    });
}

double Expression::evaluate(const double* values) const
{
    // The stack is local to the call, so evaluate() changes nothing in the object. Its size
    // suffices because depth_ was measured on this same program.
    std::vector<double> stack(depth_ + 1);
    std::size_t n = 0;
    for (const Step& s : program_) {
        switch (s.op) {
        case Op::Number:
            stack[n++] = s.number;
            break;
        case Op::Symbol:
            stack[n++] = values[s.symbol];
            break;
        case Op::Add:
            // The right operand is on top and the left one below it; the result replaces the left.
            // Sub, Div and Pow depend on this order.
            --n;
            stack[n - 1] += stack[n];
            break;
        case Op::Sub:
            --n;
            stack[n - 1] -= stack[n];
            break;
        case Op::Mul:
            --n;
            stack[n - 1] *= stack[n];
            break;
        case Op::Div:
            --n;
            stack[n - 1] /= stack[n];
            break;
        case Op::Pow:
            --n;
            stack[n - 1] = std::pow(stack[n - 1], stack[n]);
            break;
        case Op::Neg:
            stack[n - 1] = -stack[n - 1];
            break;
        case Op::Sqrt:
            stack[n - 1] = std::sqrt(stack[n - 1]);
            break;
        case Op::Abs:
            stack[n - 1] = std::fabs(stack[n - 1]);
            break;
        case Op::Sin:
            stack[n - 1] = std::sin(stack[n - 1]);
            break;
        case Op::Cos:
            stack[n - 1] = std::cos(stack[n - 1]);
            break;
        case Op::Exp:
            stack[n - 1] = std::exp(stack[n - 1]);
            break;
        case Op::Log:
            stack[n - 1] = std::log(stack[n - 1]);
            break;
        }
    }
    // A completed parse leaves exactly one value on the stack.
    return stack[0];
}

} // namespace pyvista_tool
