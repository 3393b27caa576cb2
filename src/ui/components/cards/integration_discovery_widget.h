#pragma once
// The welcome card of a project whose chat is still empty: a greeting, what
// the assistant can do, three quick-start prompts and a panel about the
// connected services the project may use in chat. Its texts are translated.
#include <QList>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;

struct WelcomeTexts {
    QString title;
    QString body;
};

// The translated `welcome_message` split at its first blank line into the
// title and the body; a project without content gets the idea-oriented body.
WelcomeTexts welcome_texts(bool has_project_content);

// The quick-start prompts (translated, at most three). The third is the
// first service example when services are usable and examples exist, and
// only for a project that has content.
QStringList welcome_prompts(const QStringList& examples, bool has_available_integrations, bool has_project_content);

class IntegrationDiscoveryWidget : public QWidget {
    Q_OBJECT

public:
    // `services` and `examples` are shown as received, not translated.
    IntegrationDiscoveryWidget(const QStringList& services, const QStringList& examples,
                               bool has_available_integrations, bool has_project_content,
                               QWidget* parent = nullptr);

    QLabel* title_label() const { return title_label_; }
    // None when the body is empty.
    QLabel* body_label() const { return body_label_; }
    const QList<QLabel*>& capability_headings() const { return capability_headings_; }
    const QList<QPushButton*>& prompt_buttons() const { return prompt_buttons_; }
    QLabel* services_label() const { return services_label_; }
    QLabel* panel_title_label() const { return panel_title_label_; }
    QPushButton* setup_button() const { return setup_button_; }

    // The height the texts need at the current width, so that the card takes
    // no more height than that and no less.
    QSize sizeHint() const override;

signals:
    void exampleClicked(const QString& text);
    void setupClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_capabilities(bool has_project_content);
    QWidget* build_prompts(const QStringList& prompts);
    QWidget* build_integrations_panel(const QStringList& services, bool has_available_integrations);

    QLabel* title_label_ = nullptr;
    QLabel* body_label_ = nullptr;
    // Rows that stack their items when the pane is too narrow for them side
    // by side.
    void reflow(int width);
    QBoxLayout* capabilities_layout_ = nullptr;
    QBoxLayout* prompts_layout_ = nullptr;
    QBoxLayout* panel_text_layout_ = nullptr;
    QList<QLabel*> capability_headings_;
    QList<QPushButton*> prompt_buttons_;
    // The prompts as written; stacked buttons may show them wrapped.
    QStringList prompt_texts_;
    QLabel* services_label_ = nullptr;
    QLabel* panel_title_label_ = nullptr;
    QPushButton* setup_button_ = nullptr;
    // The set-up button's label on one line; the button may show it wrapped.
    QString setup_text_;
    bool has_project_content_ = false;
};
