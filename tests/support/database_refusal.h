#pragma once
// What the database rules refuse, as the text a test compares.
#include "core/integrations/sql_lexer.h"

#include <QString>

// The text of the DatabaseValueError `fn` throws, or "" when it throws none.
template <typename Fn>
QString refusal(Fn fn)
{
    try {
        fn();
    } catch (const DatabaseValueError& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}
