/*
 * Checks a typed e-mail address step by step and returns the first problem found as a translated
 * sentence, or an empty string when it passes.
 */
#include "utils/email_address.h"

#include "utils/translation.h"

#include <QStringList>

namespace {

bool is_control(QChar c)
{
    const QChar::Category category = c.category();
    // Format characters and line or paragraph separators count as control characters too.
    return category == QChar::Other_Control || category == QChar::Other_Format
        || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

QString refusal(const QString& reason)
{
    return format_named(_(QStringLiteral("Invalid email format: {reason}")), {{"reason", reason}});
}

} // namespace

QString email_address_problem(const QString& address)
{
    if (address.isEmpty()) {
        return refusal(_(QStringLiteral("the address is empty.")));
    }
    for (const QChar c : address) {
        if (c.isSpace()) {
            return refusal(_(QStringLiteral("it holds a blank.")));
        }
    }
    for (const QChar c : address) {
        if (is_control(c)) {
            return refusal(_(QStringLiteral("it holds a control character.")));
        }
    }
    // At signs are counted before splitting, so the sections below are exactly the parts on either
    // side of the one @.
    if (address.count(u'@') != 1) {
        return refusal(_(QStringLiteral("it needs exactly one @.")));
    }
    const QString local = address.section(u'@', 0, 0);
    const QString domain = address.section(u'@', 1);
    if (local.isEmpty()) {
        return refusal(_(QStringLiteral("the name before @ is missing.")));
    }
    // "example.com": a dot with a label on either side, and no empty label.
    const QStringList labels = domain.split(u'.');
    // Splitting on dots catches a missing dot (one label) and empty labels from a leading,
    // trailing or doubled dot: "a@b..c" gives b, an empty label and c.
    if (labels.size() < 2 || labels.contains(QString())) {
        return refusal(_(QStringLiteral("the domain after @ needs a dot between its parts, as in example.com.")));
    }
    return {};
}
