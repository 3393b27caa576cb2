#pragma once
// The part of the process entry that runs with Qt: creates the application,
// keeps a second launch from running, shows the splash, runs start-up and the
// event loop, and releases the single-instance lock on every way out. The
// foundation (logger, build settings, update arguments) is set up before.
#include <functional>

class QApplication;

// Builds the windows of the scenes and wires later subsystems into start-up;
// runs once the application exists, before start-up.
using ApplicationWiring = std::function<void(QApplication&)>;

// The exit status of the process.
int run_application(int& argc, char** argv, const ApplicationWiring& wiring = {});
