#pragma once
// An X11 selection as the clipboard presents it: it lists its format and
// hands over its text until its owner goes away, after a given number of
// reads, and lists nothing from then on.
#include <QMimeData>
#include <QStringList>
#include <QVariant>

class DepartingSelection : public QMimeData {
public:
    DepartingSelection(QString text, int reads_before_leaving)
        : text_(std::move(text)), reads_before_leaving_(reads_before_leaving)
    {
    }
    int reads() const { return reads_; }

    QStringList formats() const override
    {
        return owner_present() ? QStringList{QStringLiteral("text/plain")} : QStringList{};
    }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        if (!owner_present() || format != QStringLiteral("text/plain")) {
            return {};
        }
        return text_;
    }

private:
    bool owner_present() const { return reads_++ < reads_before_leaving_; }

    QString text_;
    int reads_before_leaving_;
    mutable int reads_ = 0;
};
