// ZYTCommandLine: template splitting and placeholder replacement.
#include "ZYTCommandLine.h"

namespace ZYTCommandLine {

Arguments Split(const std::string& strTemplate) {
    Arguments args;
    std::string current;
    bool inArgument = false;  // a quote pair alone still makes an argument
    bool quoted = false;
    for (char c : strTemplate) {
        // A quote toggles grouping and is dropped, yet marks an argument as started, so "" yields
        // an empty argument and -I"/a b"/c stays the single argument -I/a b/c.
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inArgument) {
                args.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // Flushes the last argument, including one an unclosed quote ran to the end.
    if (inArgument) {
        args.push_back(current);
    }
    return args;
}

Arguments Expand(const std::string& strTemplate,
                 const std::vector<std::pair<std::string, Arguments>>& placeholders) {
    Arguments result;
    for (const std::string& arg : Split(strTemplate)) {
        const Arguments* whole = nullptr;
        for (const auto& ph : placeholders) {
            // A whole-argument match is tried first, so "%out" becomes the two arguments -o and
            // the file, and "%none" vanishes, instead of being joined with blanks.
            if (arg == ph.first) {
                whole = &ph.second;
                break;
            }
        }
        if (whole != nullptr) {
            result.insert(result.end(), whole->begin(), whole->end());
            continue;
        }
        std::string text;
        std::size_t pos = 0;
        while (pos < arg.size()) {
            const std::pair<std::string, Arguments>* hit = nullptr;
            for (const auto& ph : placeholders) {
                // Empty names are skipped: they would match at every position without advancing
                // pos.
                if (!ph.first.empty() && arg.compare(pos, ph.first.size(), ph.first) == 0) {
                    hit = &ph;
                    break;
                }
            }
            if (hit == nullptr) {
                // No name starts here, so one character is copied; replacements go into text,
                // never back into arg, so they are not scanned again.
                text += arg[pos++];
                continue;
            }
            // Inside a longer argument the values are joined: "-x%out=%src" becomes "-x-o
            // ZYT_1_app.o=/srv/%out/p.cpp".
            for (std::size_t k = 0; k < hit->second.size(); ++k) {
                if (k > 0) {
                    text += ' ';
                }
                text += hit->second[k];
            }
            pos += hit->first.size();
        }
        result.push_back(text);
    }
    return result;
}

}  // namespace ZYTCommandLine
