#pragma once
// A popup menu over arbitrary items: optional group headers, icons and a
// search field that filters by item text or group name.
#include "ui/components/default_menu.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QVariant>

#include <functional>

class QLineEdit;
class QWidgetAction;

class SelectorMenu : public DefaultMenu {
    Q_OBJECT
public:
    using TextFunc = std::function<QString(const QVariant&)>;
    using IconFunc = std::function<QIcon(const QVariant&)>;

    // Without a search placeholder the field reads "Search".
    SelectorMenu(const QVariantList& items, TextFunc get_text, QWidget* parent = nullptr, TextFunc get_group = {},
                 IconFunc get_icon = {}, bool searchable = false,
                 const QString& search_placeholder = {});

    // Replaces the items and rebuilds the menu.
    void setItems(const QVariantList& items);

    QLineEdit* searchField() const { return search_; }
    // The action of each item, in item order.
    QList<QAction*> itemActions() const { return item_actions_; }
    QAction* headerAction(const QString& group) const { return group_headers_.value(group); }
    QAction* emptyResultAction() const { return empty_result_; }

signals:
    void selected(const QVariant& item);

protected:
    void showEvent(QShowEvent* event) override;
    // Enter in the search field chooses the first entry the search shows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void apply_filter(const QString& query);

    QVariantList items_;
    TextFunc get_text_;
    TextFunc get_group_;
    IconFunc get_icon_;
    bool searchable_;
    QString placeholder_;
    QList<QAction*> item_actions_;
    QHash<QAction*, QVariant> action_items_;
    QHash<QString, QList<QAction*>> group_actions_;
    QHash<QString, QAction*> group_headers_;
    // Every header in menu order: a group that comes back gets a second one.
    QList<std::pair<QString, QAction*>> headers_;
    QLineEdit* search_ = nullptr;
    QAction* empty_result_ = nullptr;
};
