#pragma once
// The two texts the command layer itself produces, in the current interface
// language.

#include <string>

namespace moraven::app {

// "core-storage.operationAborted": blocking work ended abnormally.
std::string operation_aborted_text();

// "core-storage.ipcIncomplete": a file payload or request body was defective.
std::string ipc_incomplete_text();

}  // namespace moraven::app
