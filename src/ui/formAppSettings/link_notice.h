#pragma once
// Hands the user a link that no browser could open: a line of text ending
// in the link, selectable, with "Copy link" and "Dismiss". It stays up
// until its owner takes it down or the user dismisses it, so the status
// lines around it may change meanwhile.
#include <QUrl>
#include <QWidget>

class DefaultButton;
class QLabel;

class LinkNotice : public QWidget {
    Q_OBJECT
public:
    explicit LinkNotice(QWidget* parent = nullptr);

    // Shows `text`, which names the link, and makes "Copy link" copy `link`;
    // a page that scrolls is scrolled to bring the notice into view.
    void show_link(const QString& text, const QUrl& link);
    const QUrl& link() const { return link_; }

    QLabel* text_label = nullptr;
    DefaultButton* copy_button = nullptr;
    DefaultButton* dismiss_button = nullptr;

private:
    QUrl link_;
};
