// A unified diff of two texts, as `diff -u` shows one, for a dry run's
// account of what a copy would change.
#pragma once

#include <string>

namespace vexa {

// The lines of `before` and `after` (split at LF, a CR before it kept out of
// sight) compared with three lines of context: "--- beforeName", "+++
// afterName", then the hunks; nothing at all when the texts are equal.
std::string unifiedDiff(const std::string& before, const std::string& after, const std::string& beforeName,
                        const std::string& afterName);

}  // namespace vexa
