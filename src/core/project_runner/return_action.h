#pragma once
// One item of a desktop tool's result: a status line or stream block for the
// assistant, a file extension to register, or a file-change record. Every
// desktop tool answers an ordered list of these.
#include <QList>
#include <QString>

class ReturnAction
{
public:
    enum ReturnActionType {
        // A status line, or a block that begins "STDOUT:\n" or "STDERR:\n"
        // followed by that stream's text.
        LOG = 1,
        // A written file's extension with its leading dot, or empty text.
        ADD_EXTENSION = 2,
        // One file-change record as one line of JSON text.
        FILE_CHANGE = 3,
    };

    ReturnAction(QString value, ReturnActionType type = LOG)
        : type(type), value(std::move(value))
    {
    }

    ReturnActionType type;
    QString value;
};

using ReturnActions = QList<ReturnAction>;
