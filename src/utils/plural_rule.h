#pragma once
// The plural rule of a gettext catalogue ("Plural-Forms: nplurals=3;
// plural=(n%10==1 && n%100!=11 ? 0 : ...);"): a C expression in n that
// picks which of a message's translated forms a count takes.
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

class PluralRule {
public:
    // English and other languages with "one" and "other": n != 1.
    PluralRule();

    // The rule of a catalogue header's Plural-Forms line; none when the
    // header has none or its expression is malformed.
    static std::optional<PluralRule> from_header(QStringView header);
    // The rule of one expression; none when it is malformed.
    static std::optional<PluralRule> parse(QStringView expression, int forms);

    int forms() const { return forms_; }
    // The index of the form for `n`, always below forms().
    int form_for(std::uint64_t n) const;

    struct Node {
        enum class Kind { Number, N, Not, Binary, Choice } kind;
        char op[3] = {};
        std::uint64_t value = 0;
        int left = -1;
        int right = -1;
        int third = -1;
    };

private:
    std::uint64_t evaluate(int node, std::uint64_t n) const;

    std::vector<Node> nodes_;
    int root_ = -1;
    int forms_ = 2;
};
