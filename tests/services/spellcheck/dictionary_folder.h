#pragma once
// A throwaway dictionaries folder with small Hunspell pairs written by the
// test, so that every case shows exactly the words it needs.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class DictionaryFolder {
public:
    // Writes `<code>.dic` with the given lines and an `<code>.aff` beside it
    // (unless `with_affix` is false).
    void add(const QString& code, const QByteArray& dic_lines, bool with_affix = true)
    {
        write(code + QStringLiteral(".dic"), dic_lines);
        if (with_affix) {
            write(code + QStringLiteral(".aff"), "SET UTF-8\n");
        }
    }

    void write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    QString path() const { return dir.path(); }

    QTemporaryDir dir;
};
