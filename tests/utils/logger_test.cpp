#include "utils/logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Logger, LinesCanBeWrittenBeforeSetUp)
{
    log_info(QStringLiteral("hello"), {{QStringLiteral("k"), QStringLiteral("v")}});
    log_error(std::runtime_error("boom"), QStringLiteral("ctx"));
    SUCCEED();
}
