// Text as a JSON string, for the image tool's --json and the page's answers.
#pragma once

#include <string>

namespace vexa {

// `text` (UTF-8) quoted as a JSON string: `"` and `\` escaped, control
// bytes as \u00XX, every other byte as it is.
std::string jsonString(const std::string& text);

}  // namespace vexa
