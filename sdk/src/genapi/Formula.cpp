// Formulas of computed nodes: arithmetic, comparison, logic and bit operators
// over numbers and named variables, evaluated in double precision or, for the
// integer nodes, in 64-bit integer arithmetic.
#include <cctype>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "Internal.h"

namespace Quorvane {
namespace GenApi {

// One node of the parsed expression tree. The parser builds the tree once, and Eval walks it again
// on every evaluation. The fields that matter depend on kind.
struct Formula::Expr {
    // Number uses value and integer. Variable uses op as the name. Unary has one arg, Binary two,
    // and Ternary three (condition, then, else). Call uses op as the function name with any number
    // of args.
    enum Kind { Number, Variable, Unary, Binary, Ternary, Call } kind;
    std::string op;  // operator, variable or function name
    double value = 0;
    bool isInteger = false;  // a literal without fraction or exponent: exact in integer arithmetic
    // Filled by ParseInt on the same text as value. Eval<int64_t> prefers it whenever isInteger is
    // set.
    int64_t integer = 0;
    std::vector<std::unique_ptr<Expr>> args;
};

namespace {

using ExprPtr = std::unique_ptr<Formula::Expr>;
// Limit on the length of the formula text, checked by the constructor before any parsing.
constexpr size_t kMaxFormula = 4096;
// Ternary and UnaryExpr refuse depths above this. Depth grows with each parenthesis, ternary
// branch, unary prefix and call argument. Binary chains loop in Level rather than recursing, so
// long sums do not consume depth.
constexpr int kMaxDepth = 64;

// Never returns, so callers can put it in a comma expression such as (Bad(...), 0) wherever a
// value of some type is required.
[[noreturn]] void Bad(const std::string& why) {
    std::string msg = "Invalid formula: " + why;
    QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
}

ExprPtr Make(Formula::Expr::Kind k, std::string op, std::vector<ExprPtr> args = {}) {
    auto e = std::make_unique<Formula::Expr>();
    e->kind = k;
    e->op = std::move(op);
    e->args = std::move(args);
    return e;
}

// Binary operator levels, loosest first.
const std::vector<std::vector<std::string>> kLevels = {
    {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"=", "==", "<>", "!="}, {"<=", ">=", "<", ">"},
    {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}, {"**"}};

// Recursive descent over kLevels. Ternary is the entry point, Level(n) builds its operands from
// Level(n+1), and UnaryExpr and Primary sit at the bottom. m_i is the read position. The parser
// keeps a reference to the text, so it must not outlive it.
class Parser {
public:
    explicit Parser(const std::string& s) : m_s(s) {}
    // Anything other than whitespace left after the expression is an error. For example, "1 2"
    // fails with "unexpected '2'".
    ExprPtr Parse() {
        ExprPtr e = Ternary(0);
        Skip();
        if (m_i != m_s.size()) Bad("unexpected '" + m_s.substr(m_i) + "'");
        return e;
    }

private:
    void Skip() {
        while (m_i < m_s.size() && isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    }
    // The longest operator at the current position.
    std::string Operator() {
        // Two-character operators come before their one-character prefixes, so the first match is
        // the longest: "<=" is found before "<". At a digit or a letter nothing matches and the
        // result is empty.
        static const char* const ops[] = {"||", "&&", "==", "<>", "!=", "<=", ">=", "<<", ">>", "**", "|", "^", "&",
                                          "=",  "<",  ">",  "+",  "-",  "*",  "/",  "%",  "!",  "~", "?", ":", "(",
                                          ")",  ","};
        for (const char* op : ops)
            if (m_s.compare(m_i, strlen(op), op) == 0) return op;
        return {};
    }
    // Consumes tok only when the longest operator here is exactly tok. So Take("<") fails at "<<",
    // and Take("=") never splits "==".
    bool Take(const std::string& tok) {
        Skip();
        if (Operator() != tok) return false;
        m_i += tok.size();
        return true;
    }
    // The condition is a Level(0) expression, while both branches recurse into Ternary. This makes
    // the operator right-associative: "a ? b : c ? d : e" is a ? b : (c ? d : e).
    ExprPtr Ternary(int depth) {
        if (depth > kMaxDepth) Bad("nested too deeply");
        ExprPtr c = Level(0, depth);
        if (!Take("?")) return c;
        ExprPtr a = Ternary(depth + 1);
        if (!Take(":")) Bad("':' expected");
        ExprPtr b = Ternary(depth + 1);
        std::vector<ExprPtr> args;
        args.push_back(std::move(c));
        args.push_back(std::move(a));
        args.push_back(std::move(b));
        return Make(Formula::Expr::Ternary, "?", std::move(args));
    }
    // Builds a left-associative chain: "8-3-2" is (8-3)-2 = 3. "**" is handled the same way, so
    // 2**3**2 = (2**3)**2 = 64. Because UnaryExpr lies below every level, -2**2 = (-2)**2 = 4.
    ExprPtr Level(size_t level, int depth) {
        if (level == kLevels.size()) return UnaryExpr(depth);
        ExprPtr left = Level(level + 1, depth);
        for (;;) {
            std::string found;
            for (const std::string& op : kLevels[level])
                if (Take(op)) {
                    found = op;
                    break;
                }
            if (found.empty()) return left;
            std::vector<ExprPtr> args;
            args.push_back(std::move(left));
            args.push_back(Level(level + 1, depth));
            left = Make(Formula::Expr::Binary, found, std::move(args));
        }
    }
    // Prefixes may repeat: "--3" is -(-3), since "--" is no operator and Take("-") succeeds twice.
    // "!=3" is refused, because the longest operator there is "!=".
    ExprPtr UnaryExpr(int depth) {
        if (depth > kMaxDepth) Bad("nested too deeply");
        for (const char* op : {"-", "+", "!", "~"})
            if (Take(op)) {
                std::vector<ExprPtr> args;
                args.push_back(UnaryExpr(depth + 1));
                return Make(Formula::Expr::Unary, op, std::move(args));
            }
        return Primary(depth);
    }
    ExprPtr Primary(int depth) {
        Skip();
        if (m_i >= m_s.size()) Bad("operand expected");
        if (Take("(")) {
            ExprPtr e = Ternary(depth + 1);
            if (!Take(")")) Bad("')' expected");
            return e;
        }
        char c = m_s[m_i];
        // The digits and dots are scanned greedily, and ParseFloat then decides whether the text
        // is a number.
        if (isdigit(static_cast<unsigned char>(c)) || c == '.') {
            size_t start = m_i;
            if (c == '0' && m_i + 1 < m_s.size() && (m_s[m_i + 1] == 'x' || m_s[m_i + 1] == 'X')) {
                m_i += 2;
                while (m_i < m_s.size() && isxdigit(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
            } else {
                while (m_i < m_s.size() && (isdigit(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '.')) ++m_i;
                // The sign after 'e' belongs to the literal, so "1e-3" is one number rather than
                // 1e minus 3.
                if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
                    ++m_i;
                    if (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-')) ++m_i;
                    while (m_i < m_s.size() && isdigit(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
                }
            }
            std::string text = m_s.substr(start, m_i - start);
            double v;
            if (!ParseFloat(text, v)) Bad("bad number '" + text + "'");
            auto e = Make(Formula::Expr::Number, "");
            e->value = v;
            e->isInteger = ParseInt(text, e->integer);
            return e;
        }
        // Names may contain '.', so "A.B" is one variable. A following "(" makes the name a call,
        // and "F()" is a call with no arguments.
        if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = m_i;
            while (m_i < m_s.size() && (isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_' || m_s[m_i] == '.'))
                ++m_i;
            std::string name = m_s.substr(start, m_i - start);
            if (!Take("(")) return Make(Formula::Expr::Variable, name);
            std::vector<ExprPtr> args;
            if (!Take(")")) {
                // Each argument is a full expression, so ternaries need no parentheses.
                do args.push_back(Ternary(depth + 1));
                while (Take(","));
                if (!Take(")")) Bad("')' expected");
            }
            return Make(Formula::Expr::Call, name, std::move(args));
        }
        Bad(std::string("unexpected '") + c + "'");
    }
    const std::string& m_s;
    size_t m_i = 0;
};

// A double as a 64-bit integer: truncated, clamped to the range, NaN as 0.
int64_t I(double v) {
    // 9223372036854775807.0 rounds to 2^63, so any v of at least 2^63 clamps. Values between the
    // bounds convert after truncation. For example, I(1e19) = INT64_MAX and I(-2.7) = -2.
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Wrapping 64-bit arithmetic (what the device's registers do), without the
// undefined behaviour of signed overflow.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// Counts outside 0..63 are refused. A left shift goes through unsigned arithmetic so that the bits
// shifted out are dropped: Shift(1, 63, true) = INT64_MIN.
int64_t Shift(int64_t a, int64_t s, bool left) {
    if (s < 0 || s > 63) Bad("shift out of range");
    return left ? Wrap(static_cast<uint64_t>(a) << s) : a >> s;
}

// A negative exponent has an integer result only for base ±1. Base 0 is an error, and any other
// base gives 0, e.g. Power(2, -1) = 0 and Power(-1, -3) = -1. Squaring in unsigned arithmetic
// wraps: 2**64 ends with result 0, and the loop stops early once result is 0.
int64_t Power(int64_t base, int64_t exp) {
    if (exp < 0) return base == 1 ? 1 : base == -1 ? (exp % 2 ? -1 : 1) : base == 0 ? (Bad("division by zero"), 0) : 0;
    uint64_t result = 1, b = static_cast<uint64_t>(base);
    for (int64_t e = exp; e > 0 && result != 0; e >>= 1) {
        if (e & 1) result *= b;
        b *= b;
    }
    return Wrap(result);
}

// The one-argument functions of the schema, in double precision.
double Function(const std::string& name, const std::vector<double>& a) {
    struct Fn {
        const char* name;
        double (*f)(double);
    };
    static const Fn fns[] = {{"ABS", std::fabs},   {"SQRT", std::sqrt}, {"FLOOR", std::floor}, {"CEIL", std::ceil},
                             {"TRUNC", std::trunc}, {"EXP", std::exp},   {"LN", std::log},      {"LG", std::log10},
                             {"SIN", std::sin},     {"COS", std::cos},   {"TAN", std::tan},     {"ASIN", std::asin},
                             {"ACOS", std::acos},   {"ATAN", std::atan}};
    // Gives -1, 0 or 1; NaN gives 0.
    if (name == "SGN" && a.size() == 1) return (a[0] > 0) - (a[0] < 0);
    if (name == "NEG" && a.size() == 1) return -a[0];
    // The second argument is a count of decimal places. ROUND(1.25, 1) = round(12.5) / 10 = 1.3,
    // and ROUND(1234, -2) = 1200.
    if (name == "ROUND" && (a.size() == 1 || a.size() == 2)) {
        double scale = a.size() == 2 ? std::pow(10.0, a[1]) : 1.0;
        return std::round(a[0] * scale) / scale;
    }
    for (const Fn& f : fns)
        if (name == f.name && a.size() == 1) return f.f(a[0]);
    // Reached for any other name or argument count. Names match case-sensitively.
    Bad("unknown function " + name + " with " + std::to_string(a.size()) + " arguments");
}

// Evaluation in one arithmetic: double (SwissKnife, Converter) or 64-bit
// integers (IntSwissKnife, IntConverter: division truncates, results wrap).
template <class T>
T Eval(const Formula::Expr& e, const std::function<T(const std::string&)>& var) {
    using K = Formula::Expr;
    constexpr bool kInt = std::is_integral_v<T>;
    // Each call of arg evaluates the child again, so a child may be evaluated, and the variable
    // callback run, more than once. Only what is asked for is evaluated, which gives &&, || and
    // the ternary their short-circuit behaviour.
    auto arg = [&](size_t i) { return Eval<T>(*e.args.at(i), var); };
    switch (e.kind) {
    case K::Number:
        // A literal like 2.9 truncates to 2, and 1e30 clamps to INT64_MAX.
        if constexpr (kInt) return e.isInteger ? e.integer : I(e.value);
        else return e.value;
    case K::Variable:
        // PI and E are reserved names that never reach var. In integer mode they truncate to 3 and
        // 2.
        if (e.op == "PI") return static_cast<T>(M_PI);
        if (e.op == "E") return static_cast<T>(M_E);
        return var(e.op);
    case K::Ternary:
        return arg(0) != 0 ? arg(1) : arg(2);
    case K::Unary: {
        T a = arg(0);
        if (e.op == "-") {
            // Negation goes through unsigned arithmetic, so -INT64_MIN wraps to INT64_MIN.
            if constexpr (kInt) return Wrap(0 - static_cast<uint64_t>(a));
            else return -a;
        }
        // Logical and comparison results are 0 or 1 in both arithmetics.
        if (e.op == "!") return a == 0;
        if (e.op == "~") {
            // In double mode the operand is truncated first: ~2.5 = ~2 = -3.
            if constexpr (kInt) return ~a;
            else return static_cast<double>(~I(a));
        }
        return a;
    }
    case K::Binary: {
        const std::string& op = e.op;
        if (op == "&&") return arg(0) != 0 && arg(1) != 0;
        if (op == "||") return arg(0) != 0 || arg(1) != 0;
        T a = arg(0), b = arg(1);
        if (op == "=" || op == "==") return a == b;
        if (op == "<>" || op == "!=") return a != b;
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        if constexpr (kInt) {
            uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
            if (op == "+") return Wrap(ua + ub);
            if (op == "-") return Wrap(ua - ub);
            if (op == "*") return Wrap(ua * ub);
            if (op == "/" || op == "%") {
                if (b == 0) Bad("division by zero");
                // INT64_MIN / -1 does not fit in 64 bits. The quotient wraps to INT64_MIN and the
                // remainder is 0.
                if (a == INT64_MIN && b == -1) return op == "/" ? INT64_MIN : 0;
                // Integer division truncates toward zero: -7/2 = -3 and -7%2 = -1.
                return op == "/" ? a / b : a % b;
            }
            if (op == "**") return Power(a, b);
            if (op == "&") return a & b;
            if (op == "|") return a | b;
            if (op == "^") return a ^ b;
            // The parser produces no other binary operator here, so only << and >> remain.
            return Shift(a, b, op == "<<");
        } else {
            if (op == "+") return a + b;
            if (op == "-") return a - b;
            if (op == "*") return a * b;
            // Division by zero throws instead of producing an infinity.
            if (op == "/") return b == 0 ? (Bad("division by zero"), 0.0) : a / b;
            // Both operands are truncated first: 7.9 % 2.5 = 7 % 2 = 1.
            if (op == "%") return I(b) == 0 ? (Bad("division by zero"), 0.0) : static_cast<double>(I(a) % I(b));
            if (op == "**") return std::pow(a, b);
            // Bit operators work on the truncated integers and return the result as a double.
            if (op == "&") return static_cast<double>(I(a) & I(b));
            if (op == "|") return static_cast<double>(I(a) | I(b));
            if (op == "^") return static_cast<double>(I(a) ^ I(b));
            return static_cast<double>(Shift(I(a), I(b), op == "<<"));
        }
    }
    case K::Call: {
        std::vector<double> a;
        // Every argument is converted to double for Function, even in integer mode.
        for (size_t i = 0; i < e.args.size(); ++i) a.push_back(static_cast<double>(arg(i)));
        if constexpr (kInt) {
            // Exact in integers where the function has an integer answer.
            if (e.op == "ABS" && a.size() == 1) return arg(0) < 0 ? Wrap(0 - static_cast<uint64_t>(arg(0))) : arg(0);
            if (e.op == "NEG" && a.size() == 1) return Wrap(0 - static_cast<uint64_t>(arg(0)));
            if (e.op == "SGN" && a.size() == 1) return (arg(0) > 0) - (arg(0) < 0);
            // An integer is its own rounding. ROUND's second argument is ignored here.
            if ((e.op == "TRUNC" || e.op == "FLOOR" || e.op == "CEIL" || e.op == "ROUND") && !a.empty() && a.size() <= 2)
                return arg(0);
            // Any other function runs in double precision and the result is truncated, e.g.
            // SQRT(10) = 3.
            return I(Function(e.op, a));
        } else {
            return Function(e.op, a);
        }
    }
    }
    return 0;
}

// Walks the tree depth-first, left to right, so the names come out in first-use order. A linear
// scan skips duplicates. PI and E are left out because Eval resolves them itself. Call names are
// not variables.
void Collect(const Formula::Expr& e, std::vector<std::string>& out) {
    if (e.kind == Formula::Expr::Variable && e.op != "PI" && e.op != "E") {
        bool known = false;
        for (auto& n : out) known |= n == e.op;
        if (!known) out.push_back(e.op);
    }
    for (auto& a : e.args) Collect(*a, out);
}

} // namespace

// Text over kMaxFormula characters is refused before parsing. Parse errors propagate, so only
// default-constructed or moved-from objects have no tree.
Formula::Formula(const std::string& text) {
    if (text.size() > kMaxFormula) Bad("too long");
    m_root = Parser(text).Parse();
}
Formula::~Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;

double Formula::Evaluate(const std::function<double(const std::string&)>& variable) const {
    // Applies to a default-constructed or moved-from Formula.
    if (!m_root) Bad("empty");
    return Eval<double>(*m_root, variable);
}

int64_t Formula::EvaluateInt(const std::function<int64_t(const std::string&)>& variable) const {
    if (!m_root) Bad("empty");
    return Eval<int64_t>(*m_root, variable);
}

// Empty for a Formula without a tree.
std::vector<std::string> Formula::Variables() const {
    std::vector<std::string> out;
    if (m_root) Collect(*m_root, out);
    return out;
}

} // namespace GenApi
} // namespace Quorvane
