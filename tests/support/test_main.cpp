// Shared main of the Qt-based test executables: GoogleTest first, then one
// QApplication for the whole run (widgets need it, coroutines need its loop).
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names; it must not need a display or a loop.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Widgets draw offscreen and sounds go nowhere unless the caller chose
    // otherwise (the whole-window checks run under Xvfb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    // Logs and per-user files of code under test land in a throwaway home,
    // never in the real one.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("HOME", home.path().toUtf8());
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
