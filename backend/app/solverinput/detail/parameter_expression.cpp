// Lexer, recursive-descent parser and stack evaluator of parameter
// expressions. Tokenisation follows the C family: "--" and "++" are single
// tokens (so "--2" is no expression while "- -2" is 2), number literals
// take "_" between digits and hexadecimal mantissas with a binary exponent,
// and a leading zero does not make a literal octal.
#include "detail/parameter_expression.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kor::solverinput::detail {

namespace {

using Kind = ExpressionNode::Kind;

enum class TokenKind : std::uint8_t {
    End,
    Number,
    Imaginary,
    Char,
    String,
    Identifier,
    Operator,
    Error
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;
};

// Operators and punctuation, longest first so that the first match wins.
constexpr std::string_view kOperators[] = {
    "&^=", "<<=", ">>=", "...", "&&", "||", "<-", "++", "--", "==", "!=", "<=",
    ">=",  ":=",  "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>",
    "&^",  "+",   "-",   "*",   "/",  "%",  "&",  "|",  "^",  "<",  ">",  "=",
    "!",   "~",   "(",   ")",   "[",  "]",  "{",  "}",  ",",  ";",  ".",  ":"};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    Token next()
    {
        while (pos_ < s_.size() && isBlank(s_[pos_]))
            ++pos_;
        if (pos_ >= s_.size())
            return {TokenKind::End, {}};
        const char c = s_[pos_];
        if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])))
            return number();
        if (isLetter(c)) {
            const std::size_t start = pos_;
            while (pos_ < s_.size() && (isLetter(s_[pos_]) || isDigit(s_[pos_])))
                ++pos_;
            return {TokenKind::Identifier, s_.substr(start, pos_ - start)};
        }
        if (c == '\'' || c == '"' || c == '`')
            return quotedLiteral(c);
        for (const std::string_view op : kOperators)
            if (s_.substr(pos_, op.size()) == op) {
                pos_ += op.size();
                return {TokenKind::Operator, op};
            }
        return {TokenKind::Error, {}};
    }

private:
    std::size_t digits(bool hex)
    {
        const std::size_t start = pos_;
        while (pos_ < s_.size() &&
               ((hex ? isHexDigit(s_[pos_]) : isDigit(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        return pos_ - start;
    }

    bool exponentDigits()
    {
        if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
            ++pos_;
        return digits(false) > 0;
    }

    // "_" must stand between two digits, or between a base prefix and a digit.
    static bool underscoresBetweenDigits(std::string_view lit, bool hex)
    {
        for (std::size_t i = 0; i < lit.size(); ++i) {
            if (lit[i] != '_')
                continue;
            const auto digit = [hex](char ch) { return hex ? isHexDigit(ch) : isDigit(ch); };
            const bool afterPrefix = i == 2 && lit[0] == '0' && isLetter(lit[1]);
            const bool before = i > 0 && (digit(lit[i - 1]) || afterPrefix);
            const bool after = i + 1 < lit.size() && digit(lit[i + 1]);
            if (!before || !after)
                return false;
        }
        return true;
    }

    Token number()
    {
        const std::size_t start = pos_;
        bool ok = true;
        bool hex = false;
        if (s_[pos_] == '0' && pos_ + 1 < s_.size() &&
            (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
            hex = true;
            pos_ += 2;
            std::size_t mantissa = digits(true);
            bool point = false;
            if (pos_ < s_.size() && s_[pos_] == '.') {
                point = true;
                ++pos_;
                mantissa += digits(true);
            }
            bool exponent = false;
            if (pos_ < s_.size() && (s_[pos_] == 'p' || s_[pos_] == 'P')) {
                exponent = true;
                ++pos_;
                ok = exponentDigits();
            }
            ok = ok && mantissa > 0 && (exponent || !point);
        } else if (s_[pos_] == '0' && pos_ + 1 < s_.size() &&
                   (s_[pos_ + 1] == 'o' || s_[pos_ + 1] == 'O' || s_[pos_ + 1] == 'b' ||
                    s_[pos_ + 1] == 'B')) {
            pos_ += 2;
            ok = digits(false) > 0;
        } else {
            digits(false);
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                digits(false);
            }
            if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
                ++pos_;
                ok = exponentDigits();
            }
        }
        TokenKind kind = TokenKind::Number;
        if (pos_ < s_.size() && s_[pos_] == 'i') {
            kind = TokenKind::Imaginary;
            ++pos_;
        }
        const std::string_view lit = s_.substr(start, pos_ - start);
        if (!ok || !underscoresBetweenDigits(lit, hex))
            return {TokenKind::Error, {}};
        return {kind, lit};
    }

    // A character, string or raw string literal; escapes are skipped over,
    // not interpreted, since no such literal is ever evaluated.
    Token quotedLiteral(char quote)
    {
        const std::size_t start = pos_++;
        std::size_t length = 0;
        while (pos_ < s_.size() && s_[pos_] != quote) {
            if (quote != '`' && s_[pos_] == '\n')
                return {TokenKind::Error, {}};
            if (quote != '`' && s_[pos_] == '\\')
                ++pos_;
            ++pos_;
            ++length;
        }
        if (pos_ >= s_.size() || (quote == '\'' && length == 0))
            return {TokenKind::Error, {}};
        ++pos_;
        return {quote == '\'' ? TokenKind::Char : TokenKind::String,
                s_.substr(start, pos_ - start)};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

int binaryPrecedence(const Token& t)
{
    if (t.kind != TokenKind::Operator)
        return 0;
    const std::string_view op = t.text;
    if (op == "||")
        return 1;
    if (op == "&&")
        return 2;
    if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=")
        return 3;
    if (op == "+" || op == "-" || op == "|" || op == "^")
        return 4;
    if (op == "*" || op == "/" || op == "%" || op == "<<" || op == ">>" || op == "&" || op == "&^")
        return 5;
    return 0;
}

Kind binaryKind(std::string_view op)
{
    if (op == "+")
        return Kind::Add;
    if (op == "-")
        return Kind::Subtract;
    if (op == "*")
        return Kind::Multiply;
    if (op == "/")
        return Kind::Divide;
    return Kind::OtherBinary;
}

bool isUnaryOperator(const Token& t)
{
    if (t.kind != TokenKind::Operator)
        return false;
    const std::string_view op = t.text;
    return op == "+" || op == "-" || op == "!" || op == "^" || op == "*" || op == "&" || op == "<-";
}

std::string conversionFailure(std::string_view literal, const char* reason)
{
    return "cannot convert number literal \"" + std::string(literal) + "\": " + reason;
}

// The nearest double of a decimal or hexadecimal floating literal.
bool convertLiteral(std::string_view literal, double& value, std::string& failure)
{
    std::string digits;
    for (const char c : literal)
        if (c != '_')
            digits += c;
    const bool hex =
        digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const bool prefixed = digits.size() > 1 && digits[0] == '0' && isLetter(digits[1]);
    if (prefixed && !(hex && digits.find_first_of("pP") != std::string::npos)) {
        failure = conversionFailure(literal, "invalid syntax");
        return false;
    }
    const char* first = digits.data() + (hex ? 2 : 0);
    const char* last = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(
        first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (ec == std::errc() && ptr == last)
        return true;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports underflow too; only an overflow fails.
        const std::string text = hex ? "0x" + std::string(first, last) : digits;
        errno = 0;
        value = std::strtod(text.c_str(), nullptr);
        if (!std::isinf(value))
            return true;
        failure = conversionFailure(literal, "value out of range");
        return false;
    }
    failure = conversionFailure(literal, "invalid syntax");
    return false;
}

class Parser {
public:
    Parser(std::string_view text, ParsedExpression& out) : lexer_(text), out_(out) { advance(); }

    bool parse() { return expression() && token_.kind == TokenKind::End; }

private:
    void advance() { token_ = lexer_.next(); }
    bool isOperator(std::string_view op) const
    {
        return token_.kind == TokenKind::Operator && token_.text == op;
    }

    void emit(Kind kind, std::uint32_t ref = 0) { out_.nodes.push_back({kind, ref}); }
    void emitText(Kind kind, std::string text)
    {
        out_.texts.push_back(std::move(text));
        emit(kind, static_cast<std::uint32_t>(out_.texts.size() - 1));
    }
    // Replaces everything emitted since `start` by one refused node.
    void refuse(std::size_t start)
    {
        out_.nodes.resize(start);
        emit(Kind::Refused);
    }

    bool enter() { return ++depth_ <= kMaxExpressionNesting; }
    void leave() { --depth_; }

    bool expression() { return binary(1); }

    bool binary(int precedence)
    {
        if (!unary())
            return false;
        for (int p = binaryPrecedence(token_); p >= precedence && p > 0;
             p = binaryPrecedence(token_)) {
            const Kind kind = binaryKind(token_.text);
            advance();
            if (!binary(p + 1))
                return false;
            emit(kind);
        }
        return true;
    }

    bool unary()
    {
        if (!isUnaryOperator(token_))
            return primary();
        if (!enter())
            return false;
        const Kind kind = isOperator("+")   ? Kind::Plus
                          : isOperator("-") ? Kind::Negate
                                            : Kind::OtherUnary;
        advance();
        if (!unary())
            return false;
        emit(kind);
        leave();
        return true;
    }

    bool primary()
    {
        const std::size_t start = out_.nodes.size();
        const bool sqrtName = token_.kind == TokenKind::Identifier && token_.text == "sqrt";
        if (!operand())
            return false;
        for (int postfix = 0;; ++postfix) {
            if (isOperator(".")) {
                advance();
                if (token_.kind != TokenKind::Identifier)
                    return false;
                advance();
                refuse(start);
            } else if (isOperator("[")) {
                if (!index())
                    return false;
                refuse(start);
            } else if (isOperator("(")) {
                if (!call(start, sqrtName && postfix == 0))
                    return false;
            } else {
                return true;
            }
        }
    }

    bool operand()
    {
        switch (token_.kind) {
        case TokenKind::Number: {
            double value = 0;
            std::string failure;
            if (convertLiteral(token_.text, value, failure)) {
                out_.numbers.push_back(value);
                emit(Kind::Number, static_cast<std::uint32_t>(out_.numbers.size() - 1));
            } else {
                emitText(Kind::BadNumber, std::move(failure));
            }
            break;
        }
        case TokenKind::Imaginary:
        case TokenKind::Char:
        case TokenKind::String:
            emit(Kind::Refused);
            break;
        case TokenKind::Identifier:
            emitText(Kind::Identifier, std::string(token_.text));
            break;
        default:
            if (!isOperator("(") || !enter())
                return false;
            advance();
            if (!expression() || !isOperator(")"))
                return false;
            leave();
            break;
        }
        advance();
        return true;
    }

    // "[" index or slice "]": a[i], a[i:j], a[:j:k], a[i, j].
    bool index()
    {
        if (!enter())
            return false;
        advance();
        bool any = false;
        while (!isOperator("]")) {
            if (isOperator(":") || isOperator(",")) {
                any = true;
                advance();
                continue;
            }
            if (!expression())
                return false;
            any = true;
        }
        advance();
        leave();
        return any;
    }

    // "(" arguments ")"; sqrt with one argument and no spread is kept.
    bool call(std::size_t start, bool sqrtCallee)
    {
        if (!enter())
            return false;
        advance();
        int arguments = 0;
        bool spread = false;
        while (!isOperator(")")) {
            if (spread || !expression())
                return false;
            ++arguments;
            if (isOperator("...")) {
                spread = true;
                advance();
            }
            if (isOperator(","))
                advance();
            else if (!isOperator(")"))
                return false;
        }
        advance();
        leave();
        if (sqrtCallee && arguments == 1 && !spread) {
            out_.nodes.erase(out_.nodes.begin() + static_cast<std::ptrdiff_t>(start));
            emit(Kind::Sqrt);
        } else {
            refuse(start);
        }
        return true;
    }

    Lexer lexer_;
    ParsedExpression& out_;
    Token token_;
    int depth_ = 0;
};

bool sameDimension(const parameterDimension& a, const parameterDimension& b)
{
    return a == b;
}

} // namespace

bool parseParameterExpression(std::string_view text, ParsedExpression& out)
{
    out = {};
    return Parser(text, out).parse();
}

void ExpressionRun::fail(std::string text)
{
    if (!failed_) {
        failed_ = true;
        failure_ = std::move(text);
    }
    stack_.push_back({{}, true});
}

bool ExpressionRun::run(const IdentifierLookup& lookup)
{
    const auto& nodes = expression_->nodes;
    while (pc_ < nodes.size()) {
        const ExpressionNode& node = nodes[pc_];
        if (node.kind == Kind::Identifier && !failed_) {
            const std::string& name = expression_->texts[node.ref];
            LookupAnswer answer;
            if (name == "pi")
                answer.quantity.value = kPi;
            else
                answer = lookup(name);
            if (answer.kind == LookupAnswer::Kind::Pending)
                return false;
            resume(answer);
            continue;
        }
        apply(node);
        ++pc_;
    }
    return true;
}

void ExpressionRun::resume(const LookupAnswer& answer)
{
    if (answer.kind == LookupAnswer::Kind::Failure)
        fail(answer.failure);
    else
        push(answer.quantity);
    ++pc_;
}

void ExpressionRun::apply(const ExpressionNode& node)
{
    switch (node.kind) {
    case Kind::Number:
        push({expression_->numbers[node.ref], {}, false});
        return;
    case Kind::Identifier:
        push({});
        return; // reached only after a failure
    case Kind::BadNumber:
        if (failed_)
            push({});
        else
            fail(expression_->texts[node.ref]);
        return;
    case Kind::Refused:
        if (failed_)
            push({});
        else
            fail(kRefusedConstruct);
        return;
    case Kind::Plus:
    case Kind::Negate:
    case Kind::OtherUnary:
    case Kind::Sqrt:
        applyUnary(node.kind);
        return;
    default:
        applyBinary(node.kind);
        return;
    }
}

void ExpressionRun::applyUnary(ExpressionNode::Kind kind)
{
    Entry x = stack_.back();
    stack_.pop_back();
    if (x.failed) {
        if (kind == Kind::OtherUnary)
            failure_ = kRefusedConstruct;
        stack_.push_back(x);
        return;
    }
    if (failed_) {
        push({});
        return;
    }
    parameterQuantity q = x.quantity;
    switch (kind) {
    case Kind::Negate:
        q.value = -q.value;
        break;
    case Kind::OtherUnary:
        fail(kRefusedConstruct);
        return;
    case Kind::Sqrt:
        if (q.value < 0) {
            fail(kNegativeSqrt);
            return;
        }
        q.value = std::sqrt(q.value);
        for (double& e : q.dimension)
            e /= 2;
        break;
    default:
        break;
    }
    push(q);
}

void ExpressionRun::applyBinary(ExpressionNode::Kind kind)
{
    const Entry y = stack_.back();
    stack_.pop_back();
    const Entry x = stack_.back();
    stack_.pop_back();
    if (x.failed || y.failed) {
        stack_.push_back({{}, true});
        return;
    }
    if (failed_) {
        push({});
        return;
    }
    parameterQuantity q{0, x.quantity.dimension, x.quantity.referenced || y.quantity.referenced};
    switch (kind) {
    case Kind::Add:
    case Kind::Subtract:
        if (!sameDimension(x.quantity.dimension, y.quantity.dimension)) {
            fail(kMismatchedSum);
            return;
        }
        q.value = kind == Kind::Add ? x.quantity.value + y.quantity.value
                                    : x.quantity.value - y.quantity.value;
        break;
    case Kind::Multiply:
        q.value = x.quantity.value * y.quantity.value;
        for (std::size_t i = 0; i < q.dimension.size(); ++i)
            q.dimension[i] += y.quantity.dimension[i];
        break;
    case Kind::Divide:
        if (y.quantity.value == 0) {
            fail(kDivisionByZero);
            return;
        }
        q.value = x.quantity.value / y.quantity.value;
        for (std::size_t i = 0; i < q.dimension.size(); ++i)
            q.dimension[i] -= y.quantity.dimension[i];
        break;
    default:
        fail(kRefusedConstruct);
        return;
    }
    push(q);
}

EvaluationOutcome evaluateParsedExpression(const ParsedExpression& expression,
                                           const IdentifierLookup& lookup)
{
    ExpressionRun run(expression);
    run.run(lookup);
    if (run.failed())
        return {false, {}, run.failure()};
    return {true, run.result(), {}};
}

} // namespace kor::solverinput::detail
