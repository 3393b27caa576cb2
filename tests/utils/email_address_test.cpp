/*
 * Tests email_address_problem, which returns an empty string for an acceptable address and
 * otherwise a fixed message naming the rule broken. The cases show that non-ASCII letters are
 * allowed. Any blank (space, no-break space, tab, newline) or control character is refused.
 * Exactly one @ with a non-empty name before it is required, and the domain needs a dot with
 * non-empty parts on both sides.
 */
#include "utils/email_address.h"

#include <gtest/gtest.h>

namespace {

const char* const kOneAt = "Invalid email format: it needs exactly one @.";
const char* const kBlank = "Invalid email format: it holds a blank.";
const char* const kControl = "Invalid email format: it holds a control character.";
const char* const kNoName = "Invalid email format: the name before @ is missing.";
const char* const kNoDot = "Invalid email format: the domain after @ needs a dot between its parts, as in example.com.";

} // namespace

TEST(EmailAddress, WhatCannotBeAnAddressIsRefusedWithItsReason)
{
    struct Case {
        QString address;
        const char* problem; // nullptr: accepted
    };
    const Case cases[] = {
        {QStringLiteral("ada@example.com"), nullptr},
        {QStringLiteral("ada.lovelace+team@mail.example.co.uk"), nullptr},
        {QStringLiteral("ада@пример.рф"), nullptr},
        {QStringLiteral("bob smith@example.com"), kBlank},
        {QStringLiteral("bob@example .com"), kBlank},
        {QString::fromUtf8("bob\u00A0smith@example.com"), kBlank},
        {QStringLiteral("bob\tsmith@example.com"), kBlank},
        {QStringLiteral("bob@example.com\n"), kBlank},
        {QString(QStringLiteral("bob@exa")) + QChar(0) + QStringLiteral("mple.com"), kControl},
        {QString::fromUtf8("bob\u200B@example.com"), kControl},
        {QStringLiteral("bob@example@com.org"), kOneAt},
        {QStringLiteral("carol@@example.com"), kOneAt},
        {QStringLiteral("no-at-sign"), kOneAt},
        {QStringLiteral("@example.com"), kNoName},
        {QStringLiteral("dan@localhost"), kNoDot},
        {QStringLiteral("dan@"), kNoDot},
        {QStringLiteral("dan@example."), kNoDot},
        {QStringLiteral("dan@.example.com"), kNoDot},
        {QStringLiteral("dan@example..com"), kNoDot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // A null problem maps to an empty QString, the result expected for an accepted address.
        EXPECT_EQ(email_address_problem(c.address), c.problem ? QString::fromUtf8(c.problem) : QString());
    }
    // An empty input gets some non-empty message; which one is not fixed here.
    EXPECT_FALSE(email_address_problem(QString()).isEmpty());
}
