#pragma once
// Qt's own texts in the interface language: the standard buttons of message
// boxes, the text fields' context menu and the file chooser come from Qt's
// catalogue qtbase_<language> in Qt's translations folder, and the calendar
// and the file chooser's dates from the default locale.
#include <QString>

// Makes `locale` ("ru_RU") Qt's language: removes the Qt catalogue installed
// before, installs the one for `locale` and makes it the default QLocale.
// English, or a language Qt ships no catalogue for, keeps Qt's own English
// texts. Answers whether a catalogue is installed; without an application
// object nothing is installed.
bool switch_qt_catalogue(const QString& locale);
