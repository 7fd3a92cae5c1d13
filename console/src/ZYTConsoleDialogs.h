// ZYTConsoleDialogs.h - the small windows the terminal console opens over
// its form: a message box, the help viewer and the directory and file
// pickers. Each runs its own key loop on the curses screen and returns when
// it is closed; the caller redraws its form afterwards.
#ifndef ZYT_CONSOLE_DIALOGS_H
#define ZYT_CONSOLE_DIALOGS_H

#include <string>
#include <vector>

// A box with the caption in its frame, the text (lines split at "\n" and
// wrapped) and an "OK" button; Enter, Space or Esc closes it.
void ShowMessageBox(const std::string& strCaption, const std::string& strText);

// The lines under the title, scrolled with the arrows, Page Up/Down, Home
// and End; Esc, Enter or q closes it.
void ShowTextViewer(const std::string& strTitle, const std::vector<std::string>& lines);

// A picker: the entries of a directory with "./" and "../" first, then the
// sub-directories, then (for a file picker) the files whose names end with
// strFileEnding. Enter opens a directory (on "./" it chooses the directory
// shown) or chooses a file; Space chooses the highlighted entry; Esc
// cancels. True with the chosen absolute path (without a final "/", except
// for the root) in strChosen; false when cancelled.
struct ZYTPickerOptions {
    std::string strTitle;
    std::string strStartDir;    // where it starts; the current directory when unusable
    bool bFiles = false;        // a file picker; else a directory picker
    std::string strFileEnding;  // for a file picker, e.g. ".so"
    std::string strFilter;      // the filter's description shown to the user
};
bool RunPicker(const ZYTPickerOptions& options, std::string& strChosen);

#endif  // ZYT_CONSOLE_DIALOGS_H
