#pragma once
// What a program prints on its terminal. Libraries' chatter (a media back end's debug lines and
// warnings) stays off it: what goes through is the program's own category ("<program>" and
// "<program>.*") from warnings up, and failures of any kind, each as one line "<program>: ...".
// With ALBIX_LOG set in the environment everything goes through.

#include <string>

namespace platform::system {

// Installs the filter as Qt's message handler for this process.
void installProgramLog(const std::string& program);
// Whether everything is to be shown (ALBIX_LOG is set).
bool verboseLog();

}  // namespace platform::system
