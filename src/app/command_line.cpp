#include "app/command_line.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool LastCommandLineArgument(const char* line, std::string& argument) {
    std::vector<std::string> arguments = CommandLineArguments(line);
    if (arguments.empty()) {
        return false;
    }
    argument = arguments.back();
    return true;
}

std::vector<std::string> CommandLineArguments(const char* line) {
    std::vector<std::string> arguments;
    const char* p = line;
    // The program's name: up to the first blank, or between quotes, taken as
    // it stands.
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') {
            ++p;
        }
        if (*p == '"') {
            ++p;
        }
    } else {
        while (*p != '\0' && !IsBlank(*p)) {
            ++p;
        }
    }

    for (;;) {
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            return arguments;
        }
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || !IsBlank(*p))) {
            if (*p == '\\') {
                size_t backslashes = 0;
                while (*p == '\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p == '"') {
                    // 2n backslashes before a quote give n and leave the quote
                    // to group; 2n + 1 give n and a quote of the name.
                    word.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(backslashes, '\\');
                }
                continue;
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    // Two quotes inside a quoted part stand for one.
                    word += '"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            word += *p++;
        }
        arguments.push_back(word);
    }
}
