#pragma once
// The transcript entry of a file-changes card, indented like system lines.
#include "utils/json.h"

#include <QString>
#include <QWidget>

class FileChangesCard;

class FileChangesRowWidget : public QWidget {
public:
    // `sent_at` is accepted for the transcript's uniform call and not shown.
    explicit FileChangesRowWidget(const Json& file_changes, QWidget* parent = nullptr, const QString& sent_at = {});

    FileChangesCard* card() const { return card_; }

    // Fixes the card to the row width less the side indents (at least 260);
    // the transcript calls it on every layout refresh.
    void update_bubble_width();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    FileChangesCard* card_ = nullptr;
};
