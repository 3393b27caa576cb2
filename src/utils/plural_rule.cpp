/*
 * Parses a gettext plural expression into a flat vector of nodes and evaluates that vector for a
 * count. Parser is recursive descent with C precedence: choice handles the ternary, binary walks
 * kLevels from loosest to tightest, and unary handles "!", parentheses, n and integer literals.
 * Children are appended before their parent, so nodes refer to each other by index and the root
 * index is stored beside the vector. Each call counts depth and gives up past kMaxDepth, which
 * also limits how deep evaluate can recurse on the result.
 */
#include "utils/plural_rule.h"

#include <QRegularExpression>
#include <QString>

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Deep enough for every rule in use (they nest a few ternaries); a
// malformed catalogue cannot exhaust the stack.
constexpr int kMaxDepth = 64;
// The largest nplurals accepted; a header asking for more forms yields no rule.
constexpr int kMaxForms = 16;

// Binary operators by precedence level, loosest first, as in C.
const char* const kLevels[][4] = {
    {"||", nullptr}, {"&&", nullptr}, {"==", "!=", nullptr}, {"<=", ">=", "<", ">"},
    {"+", "-", nullptr}, {"*", "/", "%", nullptr},
};
constexpr int kLevelCount = int(std::size(kLevels));

class Parser {
public:
    Parser(QStringView text, std::vector<PluralRule::Node>& nodes) : text_(text), nodes_(nodes) {}

    // The root node, or -1 when the text is no complete expression.
    int parse()
    {
        const int root = choice(0);
        skip_blanks();
        // Text left over after a valid start makes the whole expression fail, so "n != 1 x" is
        // rejected instead of being read as "n != 1".
        return root >= 0 && pos_ == text_.size() ? root : -1;
    }

private:
    int add(PluralRule::Node node)
    {
        nodes_.push_back(node);
        return int(nodes_.size()) - 1;
    }

    void skip_blanks()
    {
        while (pos_ < text_.size() && text_[pos_].isSpace()) {
            ++pos_;
        }
    }

    bool take(const char* token)
    {
        skip_blanks();
        const qsizetype length = qsizetype(std::strlen(token));
        if (text_.mid(pos_, length) != QLatin1String(token)) {
            return false;
        }
        // "<" must not take the first half of "<=", nor "!" of "!=".
        if (length == 1 && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'='
            && std::strchr("<>!=", token[0]) != nullptr) {
            return false;
        }
        pos_ += length;
        return true;
    }

    int choice(int depth)
    {
        if (depth > kMaxDepth) {
            return -1;
        }
        const int condition = binary(0, depth + 1);
        if (condition < 0 || !take("?")) {
            return condition;
        }
        // Both branches are full choices, so "a ? b : c ? d : e" nests to the right, as in C.
        const int yes = choice(depth + 1);
        if (yes < 0 || !take(":")) {
            return -1;
        }
        const int no = choice(depth + 1);
        if (no < 0) {
            return -1;
        }
        PluralRule::Node node{PluralRule::Node::Kind::Choice};
        node.left = condition;
        node.right = yes;
        node.third = no;
        return add(node);
    }

    int binary(int level, int depth)
    {
        if (depth > kMaxDepth) {
            return -1;
        }
        if (level == kLevelCount) {
            return unary(depth + 1);
        }
        // Operands come from the next tighter level, and the loop folds repeated operators to the
        // left: "n - 1 - 2" becomes (n - 1) - 2.
        int left = binary(level + 1, depth + 1);
        while (left >= 0) {
            const char* matched = nullptr;
            // Within a level the operators are tried in table order, so "<=" and ">=" are tried
            // before "<" and ">".
            for (const char* op : kLevels[level]) {
                if (op == nullptr) {
                    break;
                }
                if (take(op)) {
                    matched = op;
                    break;
                }
            }
            if (matched == nullptr) {
                break;
            }
            const int right = binary(level + 1, depth + 1);
            if (right < 0) {
                return -1;
            }
            PluralRule::Node node{PluralRule::Node::Kind::Binary};
            // op holds up to two characters and stays terminated by its zero-initialised third
            // byte; a one-character operator leaves the second byte zero as well.
            std::strncpy(node.op, matched, 2);
            node.left = left;
            node.right = right;
            left = add(node);
        }
        return left;
    }

    int unary(int depth)
    {
        if (depth > kMaxDepth) {
            return -1;
        }
        if (take("!")) {
            const int operand = unary(depth + 1);
            if (operand < 0) {
                return -1;
            }
            PluralRule::Node node{PluralRule::Node::Kind::Not};
            node.left = operand;
            return add(node);
        }
        if (take("(")) {
            // Each parenthesis re-enters choice nine depth levels deeper (choice, six binary
            // levels, unary), so the depth limit chiefly caps nesting.
            const int inner = choice(depth + 1);
            return inner >= 0 && take(")") ? inner : -1;
        }
        if (take("n")) {
            return add(PluralRule::Node{PluralRule::Node::Kind::N});
        }
        skip_blanks();
        const qsizetype start = pos_;
        // At most nine digits are read, so a literal stays below 10^9. A longer run leaves digits
        // unconsumed, and the end check in parse() then rejects the text.
        while (pos_ < text_.size() && text_[pos_].isDigit() && pos_ - start < 9) {
            ++pos_;
        }
        if (pos_ == start) {
            return -1;
        }
        PluralRule::Node node{PluralRule::Node::Kind::Number};
        node.value = text_.mid(start, pos_ - start).toULongLong();
        return add(node);
    }

    QStringView text_;
    qsizetype pos_ = 0;
    std::vector<PluralRule::Node>& nodes_;
};

} // namespace

PluralRule::PluralRule()
{
    // n != 1
    nodes_.push_back(Node{Node::Kind::N});
    Node one{Node::Kind::Number};
    one.value = 1;
    nodes_.push_back(one);
    Node differs{Node::Kind::Binary};
    std::strncpy(differs.op, "!=", 2);
    differs.left = 0;
    differs.right = 1;
    nodes_.push_back(differs);
    // The nodes are n, 1 and their != comparison, so the root is index 2. form_for gives 0 for n =
    // 1 and 1 for any other n.
    root_ = 2;
}

std::optional<PluralRule> PluralRule::from_header(QStringView header)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^\s*Plural-Forms\s*:\s*nplurals\s*=\s*(\d+)\s*;\s*plural\s*=([^;\n]*);?)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // The header's text lives as long as the match is read.
    const QRegularExpressionMatch match = line.match(header);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // An nplurals value too large for int converts to 0, which parse() then rejects.
    return parse(match.capturedView(2), match.capturedView(1).toInt());
}

std::optional<PluralRule> PluralRule::parse(QStringView expression, int forms)
{
    if (forms < 1 || forms > kMaxForms) {
        return std::nullopt;
    }
    PluralRule rule;
    // The default constructor filled the vector with the n != 1 rule; clearing it leaves only this
    // expression's nodes.
    rule.nodes_.clear();
    rule.forms_ = forms;
    rule.root_ = Parser(expression, rule.nodes_).parse();
    if (rule.root_ < 0) {
        return std::nullopt;
    }
    return rule;
}

int PluralRule::form_for(std::uint64_t n) const
{
    const std::uint64_t form = evaluate(root_, n);
    // A result at or beyond forms_ falls back to form 0; with nplurals=2, a rule that yields 5
    // selects form 0.
    return form < std::uint64_t(forms_) ? int(form) : 0;
}

std::uint64_t PluralRule::evaluate(int index, std::uint64_t n) const
{
    const Node& node = nodes_[std::size_t(index)];
    switch (node.kind) {
    case Node::Kind::Number:
        return node.value;
    case Node::Kind::N:
        return n;
    case Node::Kind::Not:
        return evaluate(node.left, n) == 0 ? 1 : 0;
    case Node::Kind::Choice:
        return evaluate(node.left, n) != 0 ? evaluate(node.right, n) : evaluate(node.third, n);
    case Node::Kind::Binary:
        break;
    }
    const std::string_view op(node.op);
    // Short-circuit as C does.
    if (op == "||") {
        return evaluate(node.left, n) != 0 || evaluate(node.right, n) != 0 ? 1 : 0;
    }
    if (op == "&&") {
        return evaluate(node.left, n) != 0 && evaluate(node.right, n) != 0 ? 1 : 0;
    }
    const std::uint64_t a = evaluate(node.left, n);
    const std::uint64_t b = evaluate(node.right, n);
    if (op == "==") return a == b ? 1 : 0;
    if (op == "!=") return a != b ? 1 : 0;
    if (op == "<=") return a <= b ? 1 : 0;
    if (op == ">=") return a >= b ? 1 : 0;
    if (op == "<") return a < b ? 1 : 0;
    if (op == ">") return a > b ? 1 : 0;
    // Arithmetic is unsigned 64-bit and wraps, so "n - 2" at n = 1 gives 2^64 - 1, which form_for
    // then maps to form 0.
    if (op == "+") return a + b;
    if (op == "-") return a - b;
    if (op == "*") return a * b;
    // A rule that divides by zero picks the first form rather than crash.
    if (op == "/") return b == 0 ? 0 : a / b;
    if (op == "%") return b == 0 ? 0 : a % b;
    return 0;
}
