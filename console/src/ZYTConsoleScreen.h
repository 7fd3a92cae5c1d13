// ZYTConsoleScreen.h - the console as a full-screen terminal form.
//
// The form shows the console's fields in their four groups with the buttons
// OK, Apply, Cancel and Help, laid out for 80 x 24 cells. Tab and Shift-Tab
// move through the controls, the arrows move between rows (and the cursor
// inside a field), Enter presses a button or a field's "..." chooser, Space
// toggles the check box, Esc cancels, F1 shows the help page and F2 the
// about box.
#ifndef ZYT_CONSOLE_SCREEN_H
#define ZYT_CONSOLE_SCREEN_H

class ZYTConsole;

// Runs the form on the terminal of stdin/stdout until OK closes it or it is
// cancelled. Returns 0, or 1 when the terminal cannot be used.
int RunConsoleScreen(ZYTConsole& console);

#endif  // ZYT_CONSOLE_SCREEN_H
