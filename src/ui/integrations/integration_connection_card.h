#pragma once
// One compact card of a service connection (or of a project's link to one):
// provider icon, name and service with who uses it at the right, the
// coloured status and the last check below, and a "⋯" menu of the card's
// actions. Every
// signal carries the card's record unchanged. Created by IntegrationCardsList.
#include "services/ui/theme_aware.h"
#include "utils/json.h"

#include <QFrame>

class QLabel;
class QToolButton;

class IntegrationConnectionCard : public QFrame, public ThemeAware {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    // A card on the project dialog's Integrations page at the dialog's
    // narrowest: everything the card says fits this width whole.
    static constexpr int kNarrowestWidth = 480;

    explicit IntegrationConnectionCard(Json record, bool project_mode = false, QWidget* parent = nullptr);

    const Json& record() const { return record_; }
    QLabel* title_label() const { return title_label_; }
    QLabel* service_label() const { return service_label_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* metadata_label() const { return metadata_label_; }
    QLabel* use_label() const { return use_label_; }
    QLabel* icon_label() const { return icon_label_; }
    QToolButton* menu_button() const { return menu_button_; }

    // The status text and colour; the last check ("Last success 05 Mar,
    // 14:07") and who uses the connection ("Only me", "2 projects"), with
    // the tooltip of both.
    static std::pair<QString, QString> status_of(const Json& record);
    static QString checked_text(const Json& record);
    static QString use_text(const Json& record, bool project_mode);
    static QString metadata_tooltip(const Json& record);

    // Redraws the icon after a theme switch (GitHub's follows the theme).
    void onApplicationThemeChanged() override;

signals:
    void clicked(const Json& record);
    void doubleClicked(const Json& record);
    void actionRequested(const QString& action, const Json& record);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void open_menu();
    void draw_icon();

    Json record_;
    bool project_mode_ = false;
    QLabel* icon_label_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* service_label_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* metadata_label_ = nullptr;
    QLabel* use_label_ = nullptr;
    QToolButton* menu_button_ = nullptr;
};
