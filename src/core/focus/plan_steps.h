#pragma once
// The active focus's plan as the summary card draws it: each step with its
// display state, and the subtasks of the one step the work is on (the
// current or verify step), merged with the transient subtasks the server
// reports for that step.
#include "utils/json.h"

#include <QList>
#include <QString>

inline const QString VERIFY_STATUS = QStringLiteral("VERIFY");

struct SubtaskRenderData {
    QString text;
    QString state; // "verify", "done" or "pending"

    bool operator==(const SubtaskRenderData&) const = default;
};

struct StepRenderData {
    QString text;
    QString status; // trimmed and upper-cased; "WAITING" when empty
    QString state;  // "done", "verify", "current" or "pending"
    QList<SubtaskRenderData> subtasks;

    bool operator==(const StepRenderData&) const = default;
};

// `raw_steps` and `transient_subtasks` are JSON arrays of objects (anything
// else counts as empty).
QList<StepRenderData> prepare_plan_steps(const Json& raw_steps, const Json& transient_subtasks);
