// ZYTCommandLine.h - turns a tool's command-line template into arguments.
//
// Tools are started without a shell, so a command line is an argument list.
// A template is first split into arguments at blanks and tabs, a pair of
// double quotes grouping blanks into one argument (the quotes themselves are
// dropped; "" alone is an empty argument). Only then are placeholders
// replaced, so that what a placeholder stands for can never add, split or
// quote arguments:
//
//     template  g++ -c "%src" %opt %out
//     %src      {"/srv/my site/ZYT_1_app.cpp"}
//     %opt      {"-I/srv/my site"}
//     %out      {"-o", "ZYT_1_app.o"}
//     result    g++, -c, /srv/my site/ZYT_1_app.cpp, -I/srv/my site, -o, ZYT_1_app.o
//
// An argument that is exactly a placeholder becomes the placeholder's
// arguments (none, one or several). A placeholder inside a longer argument is
// replaced by its arguments joined with single blanks, within that argument.
// Replaced text is never searched for placeholders again.
#ifndef ZYT_COMMAND_LINE_H
#define ZYT_COMMAND_LINE_H

#include <string>
#include <utility>
#include <vector>

namespace ZYTCommandLine {

using Arguments = std::vector<std::string>;

// Splits a template into arguments by the quoting rule above. An unclosed
// quote runs to the end of the template.
Arguments Split(const std::string& strTemplate);

// Splits the template and replaces the placeholders, each given as its name
// (for example "%opt") and its arguments. Names are matched case-sensitively;
// where two names could match at one position the first listed wins.
Arguments Expand(const std::string& strTemplate,
                 const std::vector<std::pair<std::string, Arguments>>& placeholders);

}  // namespace ZYTCommandLine

#endif  // ZYT_COMMAND_LINE_H
