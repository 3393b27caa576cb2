#pragma once
// Moving the client to another API server. Nothing of the account signed in
// on the server left behind may reach the next one: its session is
// forgotten and the project manager's copy of its data dropped. Showing the
// login window for the new server is the caller's part, since only it knows
// which window is on screen.
#include <QString>

// True when storing `profile` would move the client to another base URL.
bool api_server_moves(const QString& profile);

// Stores `profile` as the API server setting; when that moves the base URL,
// forgets the previous server's session and data and replaces the HTTP
// client (a fresh cookie jar, the forced sign-out armed again). True when
// the base URL moved.
bool choose_api_server(const QString& profile);

// What follows a base URL that moved (settings already saved): the saved
// session id emptied and the project manager's server data reset. The HTTP
// client is left to the caller, which replaces it once what was signed in
// has been signed out.
void forget_previous_api_server();
