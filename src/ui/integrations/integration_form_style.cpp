#include "ui/integrations/integration_form_style.h"

#include "utils/paths.h"

namespace {

QString asset_url(const QString& relative)
{
    QString path = resource_path(relative);
    path.replace(u'\\', u'/');
    return path;
}

}  // namespace

QString integration_form_style(const QStringList& surfaces)
{
    // A list item with a border rule of its own is drawn wholly by the
    // style sheet; without one, Qt lays the text out for the platform's
    // smaller check box and draws that one too, so the styled check box
    // covered the name's first letter beside a faint second one.
    return QStringLiteral(R"(
%1 { background: #242424; color: #FFFFFF; }
QLabel { color: rgba(255, 255, 255, 0.72); }
QLabel#Title { color: #FFFFFF; font-size: 20px; font-weight: 600; }
QLabel[class="subtext"] { color: rgba(255, 255, 255, 0.52); font-size: 13px; }
QLabel[class="hintCard"] { color: rgba(255, 255, 255, 0.76); background: rgba(123, 77, 255, 0.10);
  border: 1px solid rgba(123, 77, 255, 0.26); border-radius: 8px; padding: 10px 12px; }
QLabel[class="errorText"] { color: #FF8B8B; font-size: 13px; padding-top: 4px; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QListWidget { background: #1A1A1A; border: 1px solid #3D3D3D;
  border-radius: 6px; color: #FFFFFF; padding: 6px 10px; selection-background-color: #6127D6; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus { border-color: #6127D6; }
QComboBox { padding: 0 38px 0 12px; selection-background-color: #333333; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 34px; border: none;
  background: transparent; }
QComboBox::down-arrow { image: url(%2); width: 10px; height: 10px; }
QComboBox QAbstractItemView { background: #242424; color: #FFFFFF; border: 1px solid #3D3D3D;
  selection-background-color: #333333; outline: none; }
QListWidget::item { color: #FFFFFF; padding: 4px 6px; border: none; }
QListWidget::item:selected { background: #333333; }
QListWidget::item:disabled { color: rgba(255, 255, 255, 0.38); }
QCheckBox { color: #FFFFFF; spacing: 10px; }
QCheckBox::indicator, QListWidget::indicator { width: 18px; height: 18px; border: 1px solid #5A5A5A;
  border-radius: 5px; background: #1A1A1A; }
QCheckBox::indicator:hover, QListWidget::indicator:hover { border-color: #8A8A8A; }
QCheckBox::indicator:checked, QListWidget::indicator:checked { border-color: #7B4DFF; background: #6127D6;
  image: url(%3); }
QCheckBox::indicator:disabled, QListWidget::indicator:disabled { border-color: #343434; background: #242424; }
)")
        .arg(surfaces.join(QStringLiteral(", ")), asset_url(QStringLiteral("assets/icons/chevron_down_small.svg")),
             asset_url(QStringLiteral("assets/icons/check_white.svg")));
}
