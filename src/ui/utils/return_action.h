#pragma once
// Enter in a line edit that has an action of its own (invite, redeem, pay)
// runs that action and nothing else: the dialog around it must not click a
// default button behind it. BaseDialog honours the mark this sets.
#include <QLineEdit>
#include <QObject>

#include <utility>

inline constexpr char kReturnActionProperty[] = "zentrovaReturnAction";

// Connects Enter in `field` to `action` (run in `context`) and marks the
// field as one whose Enter is its own.
template <typename Action>
void connect_return_action(QLineEdit* field, const QObject* context, Action&& action)
{
    field->setProperty(kReturnActionProperty, true);
    QObject::connect(field, &QLineEdit::returnPressed, context, std::forward<Action>(action));
}

// True for a field whose Enter has already done its work.
inline bool has_return_action(const QWidget* widget)
{
    return widget != nullptr && widget->property(kReturnActionProperty).toBool();
}
