#pragma once
// What the engine, the tool runner, the formatter and the Telegram bridge use
// of the project runner: the runner itself and its result items.
#include "core/project_runner/project_runner.h"
#include "core/project_runner/return_action.h"
