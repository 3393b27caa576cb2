#pragma once
// A vertical list of integration cards: the user's connections (settings)
// or a project's integrations (project mode). It reports the selected card,
// the double-clicked one and the chosen menu action, and leaves the work to
// its owner. `set_records` replaces every card and reselects `selected_id`.
#include "utils/json.h"

#include <QListWidget>

#include <optional>

class IntegrationConnectionCard;

class IntegrationCardsList : public QListWidget {
    Q_OBJECT
public:
    explicit IntegrationCardsList(QWidget* parent = nullptr, bool project_mode = false, bool expand_to_contents = false);

    void set_records(const Json& records, const Json& selected_id = Json());
    std::optional<Json> selected_record() const;
    IntegrationConnectionCard* card_at(int row) const;

signals:
    void selectionRecordChanged(const Json& record);
    void actionRequested(const QString& action, const Json& record);
    void editRequested(const Json& record);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int card_width() const;

    bool project_mode_ = false;
    bool expand_to_contents_ = false;
};
