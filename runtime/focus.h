// The main window takes the keyboard focus itself: when it is shown, and
// when one of its own dialogs, boxes or menus closes. A panel PC in kiosk
// use runs no window manager, and nobody else gives an X window the focus
// there: without this, keys are lost until the first click.
#pragma once

class QWidget;

// Installs the watcher on the application for window (main thread). The
// watcher lives as long as the window.
void KeepKeyboardFocus(QWidget* window, QWidget* focusWidget);
