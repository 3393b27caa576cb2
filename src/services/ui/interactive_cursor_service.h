#pragma once
// Gives every clickable widget of the application the pointing-hand cursor,
// and makes item views show it only over an item. Text inputs keep the text
// cursor. One application-wide event filter; it never consumes an event.
#include <QObject>

class QApplication;
class QWidget;

class InteractiveCursorService : public QObject {
public:
    // Creates the service once, installs it on the application and applies
    // the cursor rules to every existing widget (on every call).
    static InteractiveCursorService* install(QApplication* application);

    // The rules for `root` and all its descendant widgets.
    static void apply_to_widget_tree(QWidget* root);
    static void apply_to_widget_tree(QApplication* application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    void apply_rules(QWidget* widget);
    static InteractiveCursorService* s_instance;
};
