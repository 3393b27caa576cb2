#pragma once
// Widgets that paint with theme colours of their own, hold rendered icons or
// keep HTML rendered for a theme implement this; StylesService calls it after
// every open widget's style sheet has been re-rendered for a new theme.
//
// A Q_OBJECT widget may instead declare a slot or Q_INVOKABLE method
// `onApplicationThemeChanged()`; both are called the same way.
class ThemeAware {
public:
    virtual ~ThemeAware() = default;
    virtual void onApplicationThemeChanged() = 0;
};
