#include "utils/logger.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    log_info(QStringLiteral("Desktop app starting"));
    return 0;
}
