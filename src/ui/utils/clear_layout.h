#pragma once
// Empties a layout that is rebuilt on every render: each item leaves the
// layout at once, its widget is hidden and deleted when control returns to
// the event loop (a handler of one of them may still be running).
class QLayout;

void clear_layout(QLayout* layout);
