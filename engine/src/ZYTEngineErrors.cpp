/*
 * Maps an engine error code to its fixed message through a table indexed by the code itself. The
 * table's length is checked at compile time against the last code of the enum, so a code added
 * without a text, or a text without a code, stops the build. A lookup is one bounds check and one
 * array read.
 */
#include "ZYTEngineErrors.h"

namespace {

// Indexed by code; index 0 is success and has no text. Codes 12 and 13 share
// their text on purpose.
const char* const kErrorTexts[] = {
    nullptr,
    "The system ran out of memory.",
    "The script file was not found.",
    "Could not retrieve information from the script file.",
    "The compiler was not found.",
    "The compiler returned an error.",
    "The linker was not found.",
    "The linker returned an error.",
    "A null pointer was passed as an argument.",
    "An argument was invalid.",
    "Could not open the impersonation token for the current thread.",
    "Could not open the DLL module.",
    "Could not load the DLL module.",
    "Could not load the DLL module.",
    "The module is not proper (it does not export the ExecScript function).",
    "An error occured during the execution of the module.",
    "An exception occured during the execution of the module.",
    "The settings, like paths and Application ID, were not set.",
    "Could not read data from the module list file.",
    "The module list file is not valid.",
    "Could not open module list file.",
    "Could not create or write information to the module list file.",
    "Procedures for the debug output failed.",
    "Could not create or write the precompiled C++ file.",
    "Could not find the precompiled C++ file.",
    "Could not read from the precompiled C++ file.",
    "A call to the server returned an error.",
    "Maximum connections reached.",
    "Session Manager could not be loaded",
    "Application Manager could not be loaded",
    "Cannot save Session information",
    "Cannot retrieve Session information",
    "Cannot save Application information",
    "Cannot retrieve Application information",
    "The content that was converted to a static page, could not be saved",
    "Cannot perform full unlock on application data",
};

// 36 entries, so codes 0 to 35; derived from the array so it follows any edit of the table.
constexpr std::uint32_t kErrorCount = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);
// ZYT_ERROR_FULL_UNLOCK is 35, so exactly 36 texts are required; one more or one fewer entry fails
// here.
static_assert(kErrorCount == ZYT_ERROR_FULL_UNLOCK + 1, "one text per engine error code");

}  // namespace

const char* GetEngineErrorText(std::uint32_t dwCode) noexcept {
    // The code is unsigned, so one comparison covers every out-of-range value: 35 gives the
    // full-unlock text, 36 gives null, and 0 gives null through its empty first entry.
    return dwCode < kErrorCount ? kErrorTexts[dwCode] : nullptr;
}
