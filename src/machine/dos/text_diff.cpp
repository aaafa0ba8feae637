#include "machine/dos/text_diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vexa {

namespace {

constexpr std::size_t kContext = 3;
// Past this many cells the table of common lengths costs too much: the
// texts are then shown as one change, all of the old out and all of the new in.
constexpr std::size_t kMaxCells = std::size_t{1} << 24;

// A last line without its line end carries a NUL, which no text line
// holds: it then differs from the same words with one, as diff sees it.
constexpr char kNoNewline = '\0';

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < s.size()) {
        std::size_t end = s.find('\n', from);
        const bool last = end == std::string::npos;
        if (last) end = s.size();
        std::string line = s.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (last) line += kNoNewline;
        out.push_back(std::move(line));
        from = end + 1;
    }
    return out;
}

enum class Op { Same, Out, In };

// The edit script from `a` to `b`: the longest common subsequence of lines.
std::vector<Op> editScript(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<Op> ops;
    const std::size_t n = a.size(), m = b.size();
    if ((n + 1) * (m + 1) > kMaxCells) {
        ops.assign(n, Op::Out);
        ops.insert(ops.end(), m, Op::In);
        return ops;
    }
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ops.push_back(Op::Same), ++i, ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            ops.push_back(Op::Out), ++i;
        } else {
            ops.push_back(Op::In), ++j;
        }
    }
    // diff -u shows the removed lines of a change before the added ones.
    for (std::size_t k = 0; k < ops.size();) {
        std::size_t end = k;
        while (end < ops.size() && ops[end] != Op::Same) ++end;
        std::stable_partition(ops.begin() + static_cast<std::ptrdiff_t>(k),
                              ops.begin() + static_cast<std::ptrdiff_t>(end), [](Op op) { return op == Op::Out; });
        k = end + 1;
    }
    return ops;
}

std::string range(std::size_t start, std::size_t count) {
    // An empty range is named by the line before it, as diff does.
    if (count == 0) return std::to_string(start) + ",0";
    if (count == 1) return std::to_string(start + 1);
    return std::to_string(start + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unifiedDiff(const std::string& before, const std::string& after, const std::string& beforeName,
                        const std::string& afterName) {
    if (before == after) return {};
    const std::vector<std::string> a = split(before), b = split(after);
    const std::vector<Op> ops = editScript(a, b);
    // Where each op stands in the two texts.
    std::vector<std::size_t> atA(ops.size() + 1), atB(ops.size() + 1);
    for (std::size_t k = 0; k < ops.size(); ++k) {
        atA[k + 1] = atA[k] + (ops[k] != Op::In);
        atB[k + 1] = atB[k] + (ops[k] != Op::Out);
    }
    std::string out = "--- " + beforeName + "\n+++ " + afterName + "\n";
    auto line = [&](char mark, const std::string& text) {
        if (!text.empty() && text.back() == kNoNewline)
            out += mark + text.substr(0, text.size() - 1) + "\n\\ No newline at end of file\n";
        else out += mark + text + "\n";
    };
    std::size_t k = 0;
    while (k < ops.size()) {
        while (k < ops.size() && ops[k] == Op::Same) ++k;
        if (k == ops.size()) break;
        // One hunk: changes closer than twice the context stay together.
        const std::size_t first = k >= kContext ? k - kContext : 0;
        std::size_t last = k;
        for (std::size_t scan = k; scan < ops.size(); ++scan) {
            if (ops[scan] != Op::Same) {
                last = scan;
                continue;
            }
            if (scan - last > 2 * kContext) break;
        }
        const std::size_t end = std::min(ops.size(), last + 1 + kContext);
        out += "@@ -" + range(atA[first], atA[end] - atA[first]) + " +" + range(atB[first], atB[end] - atB[first]) +
               " @@\n";
        for (std::size_t q = first; q < end; ++q)
            line(ops[q] == Op::In ? '+' : ops[q] == Op::Out ? '-' : ' ', ops[q] == Op::In ? b[atB[q]] : a[atA[q]]);
        k = end;
    }
    return out;
}

}  // namespace vexa
