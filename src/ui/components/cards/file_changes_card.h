#pragma once
// The list of files that the assistant's tools changed, one collapsed item
// per file-change record.
#include "utils/json.h"

#include <QList>
#include <QWidget>

class FileChangeItem;

class FileChangesCard : public QWidget {
public:
    // Entries of `file_changes` that are not records are dropped.
    explicit FileChangesCard(const Json& file_changes, QWidget* parent = nullptr);

    const Json& file_changes() const { return file_changes_; }
    const QList<FileChangeItem*>& items() const { return items_; }

private:
    Json file_changes_ = Json::array();
    QList<FileChangeItem*> items_;
};
