#pragma once
// The preview of a service action that waits for the user's decision. The
// card only shows it; the decision is given by the quick replies below it.
#include <QFrame>

class CardTextView;
class QLabel;

class IntegrationConfirmationWidget : public QFrame {
public:
    explicit IntegrationConfirmationWidget(const QString& html_content, QWidget* parent = nullptr);

    QLabel* title_label() const { return title_label_; }
    CardTextView* preview() const { return preview_; }
    QLabel* note_label() const { return note_label_; }

private:
    QLabel* title_label_ = nullptr;
    CardTextView* preview_ = nullptr;
    QLabel* note_label_ = nullptr;
};
