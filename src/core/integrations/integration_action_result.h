#pragma once
// The outcome of one desktop integration action: the one result text the
// assistant reads, and whether the action did what it was asked. The flag is
// set by the action itself, so the activity report never has to guess from
// the wording of the text.
#include "core/project_runner/return_action.h"

#include <QString>

struct IntegrationActionResult {
    QString text;
    bool succeeded = false;
    // Refused before anything was sent (by the project, the user or the
    // desktop's own checks): it says nothing of the connection's health, so
    // no activity is reported for it.
    bool refused = false;

    static IntegrationActionResult success(QString text) { return {std::move(text), true}; }
    static IntegrationActionResult failure(QString text) { return {std::move(text), false}; }
    static IntegrationActionResult refusal(QString text) { return {std::move(text), false, true}; }

    // The one LOG item that goes back to the engine.
    ReturnActions to_return_actions() const { return ReturnActions{ReturnAction(text)}; }
};
