// The video named on the command line.
#pragma once

#include <string>
#include <vector>

// The last argument of a command line, split as Windows splits arguments:
// blanks separate, double quotes group (so a name with blanks stays whole),
// backslashes escape only the quotes they stand before. The first word, the
// program, is never taken. False when the line names nothing after it.
bool LastCommandLineArgument(const char* line, std::string& argument);

// Every argument after the program's name, split the same way.
std::vector<std::string> CommandLineArguments(const char* line);
