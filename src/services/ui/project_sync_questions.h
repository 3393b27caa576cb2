#pragma once
// Plugs the folder synchronisation's one question into the application: the
// server's file-spike recommendations are offered in the standard question
// dialog over the active window, awaited so the sync's other work goes on.
void install_project_sync_questions();
