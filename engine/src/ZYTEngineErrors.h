// ZYTEngineErrors.h - the engine's error codes and their texts.
//
// Every internal function of the engine returns 0 for success or one of these
// codes; the extension's entry point turns a code into an error page
// (ZYTErrorPages.h). The texts are the engine's own and are sent exactly as
// they stand.
#ifndef ZYT_ENGINE_ERRORS_H
#define ZYT_ENGINE_ERRORS_H

#include <cstdint>

enum : std::uint32_t {
    ZYT_OK = 0,
    ZYT_ERROR_OUT_OF_MEMORY = 1,
    ZYT_ERROR_SCRIPT_NOT_FOUND = 2,
    ZYT_ERROR_SCRIPT_INFO = 3,
    ZYT_ERROR_COMPILER_NOT_FOUND = 4,
    ZYT_ERROR_COMPILER_FAILED = 5,
    ZYT_ERROR_LINKER_NOT_FOUND = 6,
    ZYT_ERROR_LINKER_FAILED = 7,
    ZYT_ERROR_NULL_POINTER = 8,
    ZYT_ERROR_INVALID_ARGUMENT = 9,
    ZYT_ERROR_IMPERSONATION = 10,
    ZYT_ERROR_MODULE_OPEN = 11,
    ZYT_ERROR_MODULE_LOAD = 12,
    ZYT_ERROR_MODULE_INFO = 13,
    ZYT_ERROR_MODULE_NO_EXECSCRIPT = 14,
    ZYT_ERROR_MODULE_EXECUTION = 15,
    ZYT_ERROR_MODULE_EXCEPTION = 16,
    ZYT_ERROR_SETTINGS_NOT_SET = 17,
    ZYT_ERROR_MODULE_LIST_READ = 18,
    ZYT_ERROR_MODULE_LIST_INVALID = 19,
    ZYT_ERROR_MODULE_LIST_OPEN = 20,
    ZYT_ERROR_MODULE_LIST_WRITE = 21,
    ZYT_ERROR_DEBUG_OUTPUT = 22,
    ZYT_ERROR_CPP_WRITE = 23,
    ZYT_ERROR_CPP_NOT_FOUND = 24,
    ZYT_ERROR_CPP_READ = 25,
    ZYT_ERROR_SERVER_CALL = 26,
    ZYT_ERROR_MAX_CONNECTIONS = 27,
    ZYT_ERROR_SESSION_MANAGER = 28,
    ZYT_ERROR_APPLICATION_MANAGER = 29,
    ZYT_ERROR_SESSION_SAVE = 30,
    ZYT_ERROR_SESSION_RETRIEVE = 31,
    ZYT_ERROR_APPLICATION_SAVE = 32,
    ZYT_ERROR_APPLICATION_RETRIEVE = 33,
    ZYT_ERROR_STATIC_PAGE_SAVE = 34,
    ZYT_ERROR_FULL_UNLOCK = 35,
};

// The text of an engine error code (1 to 35), or null for any other code.
// The text is static and never longer than 255 bytes.
const char* GetEngineErrorText(std::uint32_t dwCode) noexcept;

#endif  // ZYT_ENGINE_ERRORS_H
