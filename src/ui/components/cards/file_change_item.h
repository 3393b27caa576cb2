#pragma once
// One changed file in a file-changes card: a header with the path and the
// added/deleted counts; a left click unfolds or folds the file's diff.
#include "utils/json.h"

#include <QFrame>

class CardTextView;
class QLabel;

class FileChangeItem : public QFrame {
public:
    explicit FileChangeItem(const Json& change, QWidget* parent = nullptr, bool expanded = false);

    const Json& change() const { return change_; }
    bool is_expanded() const { return expanded_; }
    void set_expanded(bool expanded);
    void toggle() { set_expanded(!expanded_); }

    QLabel* chevron() const { return chevron_; }
    QLabel* path_label() const { return path_label_; }
    QLabel* counts_label() const { return counts_label_; }
    CardTextView* details() const { return details_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Json change_;
    bool expanded_ = false;
    QLabel* chevron_ = nullptr;
    QLabel* path_label_ = nullptr;
    QLabel* counts_label_ = nullptr;
    CardTextView* details_ = nullptr;
};
