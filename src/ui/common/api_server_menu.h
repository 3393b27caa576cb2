#pragma once
// The API server choice as the settings dialog and the login window offer
// it: the build's own server first, so that every switch can be undone in
// the program, then the three fixed servers.
#include <QString>
#include <QStringList>

class SelectorMenu;
class QWidget;

// "env", "local", "dev", "prod": the profiles the menu lists, in order.
QStringList api_server_menu_profiles();
// The translated menu label of a profile; "Build default" for "env" and for
// anything that names no fixed server.
QString api_server_menu_label(const QString& profile);
// What choosing `choice` stores: the choice itself for a fixed server; for
// "env" the profile the build's own address resolves to, so a build whose
// address is a fixed server's stores that server (same address either way).
QString api_server_profile_for_choice(const QString& choice);
// The profile in use now, from the build and the saved settings.
QString current_api_server_profile();
// "<label> - <address>" of a stored or chosen profile.
QString api_server_choice_text(const QString& profile);
// A menu over api_server_menu_profiles(); its `selected` carries the profile.
SelectorMenu* make_api_server_menu(QWidget* parent);
