/*
 * Checks switch_qt_catalogue by building real Qt widgets, a Yes/No message box, a line edit's
 * context menu and a non-native file dialog, and reading back texts Qt supplies itself. Each case
 * switches the catalogue, collects those texts with mnemonic ampersands removed and compares them
 * and the default QLocale language with the expected values. TearDown switches back to en_US and
 * restores the locale captured when the fixture was built, since both outlive the test.
 */
#include "services/qt_catalogue.h"

#include "support/qt_printers.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The texts Qt itself draws, with the mnemonic marks taken out.
struct QtTexts {
    QString yes;
    QString no;
    QStringList menu;  // the text fields' context menu
    QString file_chooser_cancel;
    QString file_chooser_file_name;
};

// "&Yes" becomes "Yes"; taking the copy by value leaves the caller's text unchanged.
QString without_mnemonic(QString text)
{
    return text.remove(u'&');
}

QtTexts shown_qt_texts()
{
    QtTexts texts;
    QMessageBox question(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                         QMessageBox::Yes | QMessageBox::No);
    texts.yes = without_mnemonic(question.button(QMessageBox::Yes)->text());
    texts.no = without_mnemonic(question.button(QMessageBox::No)->text());

    QLineEdit field(QStringLiteral("text"));
    field.selectAll();
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    for (const QAction* action : menu->actions()) {
        // Menu texts may carry a shortcut after a tab, as in "Copy\tCtrl+C"; section keeps only
        // the part before it.
        texts.menu << without_mnemonic(action->text()).section(u'\t', 0, 0);
    }

    QFileDialog chooser;
    // Only Qt's own dialog has child widgets to search; a native one would leave the Cancel text
    // empty.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    // With no button box or no Cancel button the text stays empty, and the comparison fails
    // instead of dereferencing null.
    if (const auto* buttons = chooser.findChild<QDialogButtonBox*>()) {
        if (const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) {
            texts.file_chooser_cancel = without_mnemonic(cancel->text());
        }
    }
    texts.file_chooser_file_name = without_mnemonic(chooser.labelText(QFileDialog::FileName));
    return texts;
}

class QtCatalogueTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        switch_qt_catalogue(QStringLiteral("en_US"));
        QLocale::setDefault(locale_before_);
    }

    // Captured at construction, before any case switches the catalogue or the default locale.
    const QLocale locale_before_;
};

// Standard buttons, the text fields' menu and the file chooser speak the
// interface language, and go back to English with it.
TEST_F(QtCatalogueTest, QtsOwnTextsFollowTheInterfaceLanguage)
{
    struct Case {
        const char* locale;
        QLocale::Language language;
        QString yes, no, copy, cancel, file_name;
    };
    const Case cases[] = {
        {"ru_RU", QLocale::Russian, "Да", "Нет", "Копировать", "Отмена", "Имя файла:"},
        {"en_US", QLocale::English, "Yes", "No", "Copy", "Cancel", "File name:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // English needs no catalogue, so only other languages must report an installed one.
        const bool installed = switch_qt_catalogue(QString::fromLatin1(c.locale));
        if (c.language != QLocale::English) {
            ASSERT_TRUE(installed)
                << "Qt's catalogue is missing (scripts/install-deps installs qt6-translations-l10n)";
        }
        const QtTexts shown = shown_qt_texts();
        EXPECT_EQ(shown.yes, c.yes);
        EXPECT_EQ(shown.no, c.no);
        EXPECT_TRUE(shown.menu.contains(c.copy)) << shown.menu.join(u',').toStdString();
        EXPECT_EQ(shown.file_chooser_cancel, c.cancel);
        EXPECT_EQ(shown.file_chooser_file_name, c.file_name);
        // Switching is also expected to move the default QLocale to the same language.
        EXPECT_EQ(QLocale().language(), c.language);
    }
}

}  // namespace
