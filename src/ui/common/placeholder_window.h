#pragma once
// The scene shown where no real window has been installed for it: the
// product name and one line, on the frameless window chrome.
#include "ui/common/base_window.h"

class PlaceholderWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit PlaceholderWindow(const QString& message);
};
