#pragma once
// Plugs sign-in into the application: the login window as the window
// manager's login scene, the session service's scenes on the window manager,
// start-up's authentication step, and the server client's forced logout.
void install_authentication();
