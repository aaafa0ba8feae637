#include "host/headless/input_script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vexa {

namespace {

bool toInt(const std::string& word, int& value) {
    const char* end = word.data() + word.size();
    auto [p, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && p == end;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseKey(const std::string& word, Bytes& key) {
    if (word == "esc") key = "\x1b";
    else if (word == "enter") key = "\r";
    else if (word == "space") key = " ";
    else if (word.size() == 1 && word[0] > 0x20 && word[0] < 0x7F) key = word;
    else if (word.size() >= 4 && word.size() % 4 == 0) {
        key.clear();
        for (std::size_t i = 0; i < word.size(); i += 4) {
            const int hi = hexDigit(word[i + 2]), lo = hexDigit(word[i + 3]);
            if (word[i] != '\\' || word[i + 1] != 'x' || hi < 0 || lo < 0) return false;
            key.push_back(static_cast<char>(hi * 16 + lo));
        }
    } else {
        return false;
    }
    return true;
}

// The words of one line, read as they stream by: at most kMaxWordBytes of
// them are kept (more than any command needs), a comment is skipped unread,
// and the line's first bytes are kept to show in an error.
class LineReader {
public:
    static constexpr std::size_t kMaxWordBytes = 64 * 1024;
    static constexpr std::size_t kShown = 80;

    // Bytes of the line (the line feed excluded).
    void feed(const char* data, std::size_t n) {
        std::size_t k = 0;
        for (; k < n && !settled(); ++k) add(data[k]);
        // Once a comment or an overlong word decides the line, only the bytes
        // it shows still matter.
        if (k < n) {
            const std::size_t room = shown_.size() <= kShown ? kShown + 1 - shown_.size() : 0;
            shown_.append(data + k, std::min(room, n - k));
            length_ += n - k;
        }
    }

    // The line as an error shows it: at most kShown bytes, control bytes and
    // what is not UTF-8 written \xNN.
    std::string shown() const {
        std::string line = shown_;
        if (length_ == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
        const bool cut = line.size() > kShown;
        if (cut) line.resize(kShown);
        std::string out;
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t n = utf8Length(line, i);
            if (n == 0) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(line[i]));
                out += hex;
                ++i;
            } else {
                out.append(line, i, n);
                i += n;
            }
        }
        return cut ? out + "..." : out;
    }

    std::vector<std::string> words;
    bool tooLong = false;

private:
    void add(char c) {
        if (length_++ <= kShown) shown_.push_back(c);
        if (comment_ || tooLong) return;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            inWord_ = false;
            return;
        }
        if (!inWord_) {
            // "#" starts a comment, except as the one character a key line types.
            if (c == '#' && !(words.size() == 1 && words[0] == "key")) {
                comment_ = true;
                return;
            }
            words.emplace_back();
            inWord_ = true;
        }
        if (++wordBytes_ > kMaxWordBytes) {
            tooLong = true;
            return;
        }
        words.back().push_back(c);
    }
    // Nothing more of the line can change what it says.
    bool settled() const { return comment_ || tooLong; }

    // The length of the printable UTF-8 character at text[i], 0 for a control
    // byte or a byte that begins no whole character.
    static std::size_t utf8Length(const std::string& text, std::size_t i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return 0;
        if (b < 0x80) return 1;
        const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return 0;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
        return n;
    }

    bool inWord_ = false;
    bool comment_ = false;
    std::size_t wordBytes_ = 0;
    std::string shown_;
    std::size_t length_ = 0;
};

// Turns the words of one line into steps; false, with `why`, when they say
// nothing the script knows.
bool lineSteps(const std::vector<std::string>& w, int lineNo, std::vector<ScriptStep>& steps, std::string& why) {
    ScriptStep step;
    step.kind = ScriptStep::kQuit;
    step.line = lineNo;
    const std::string& verb = w[0];
    auto wantArgs = [&](std::size_t n) { return w.size() == n + 1; };
    auto bad = [&](const std::string& text) {
        why = text;
        return false;
    };
    if (verb == "move" || verb == "click") {
        if (!wantArgs(2) || !toInt(w[1], step.x) || !toInt(w[2], step.y)) return bad("expected " + verb + " X Y");
        step.kind = ScriptStep::kMove;
        steps.push_back(step);
        if (verb == "click") {
            for (auto kind : {ScriptStep::kDown, ScriptStep::kPoll, ScriptStep::kUp, ScriptStep::kPoll}) {
                step.kind = kind;
                step.count = 1;
                steps.push_back(step);
            }
        }
        return true;
    }
    if (verb == "down" || verb == "up" || verb == "rdown" || verb == "rup" || verb == "quit") {
        if (!wantArgs(0)) return bad("expected no argument");
        step.kind = verb == "down"    ? ScriptStep::kDown
                    : verb == "up"    ? ScriptStep::kUp
                    : verb == "rdown" ? ScriptStep::kRightDown
                    : verb == "rup"   ? ScriptStep::kRightUp
                                      : ScriptStep::kQuit;
    } else if (verb == "key") {
        if (!wantArgs(1) || !parseKey(w[1], step.key)) return bad("expected key K");
        step.kind = ScriptStep::kKey;
    } else if (verb == "poll") {
        if (w.size() > 2 || (w.size() == 2 && (!toInt(w[1], step.count) || step.count < 0)))
            return bad("expected poll [N]");
        step.kind = ScriptStep::kPoll;
    } else if (verb == "shot" || verb == "plane" || verb == "text") {
        if (!wantArgs(1)) return bad("expected " + verb + " FILE");
        step.kind = verb == "shot" ? ScriptStep::kShot : verb == "plane" ? ScriptStep::kPlane : ScriptStep::kText;
        step.file = w[1];
    } else {
        return bad("unknown command");
    }
    steps.push_back(step);
    return true;
}

}  // namespace

std::vector<ScriptStep> parseInputScript(std::istream& in, std::string& error) {
    std::vector<ScriptStep> steps;
    std::vector<char> buffer(64 * 1024);
    LineReader line;
    int lineNo = 1;
    bool open = false;  // a line has begun and not yet ended
    // The steps of the line just read; false, with the error said and no
    // steps left, when it says nothing the script knows.
    auto finish = [&] {
        std::string why;
        if (line.tooLong) {
            why = "longer than " + std::to_string(LineReader::kMaxWordBytes) + " bytes";
        } else if (line.words.empty() || lineSteps(line.words, lineNo, steps, why)) {
            return true;
        }
        error = "input script line " + std::to_string(lineNo) + ": " + why + ": " + line.shown();
        steps.clear();
        return false;
    };
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got;) {
            const char* data = buffer.data() + i;
            const auto* newline = static_cast<const char*>(std::memchr(data, '\n', got - i));
            const std::size_t n = newline ? static_cast<std::size_t>(newline - data) : got - i;
            line.feed(data, n);
            open = true;
            i += n;
            if (!newline) break;
            ++i;
            if (!finish()) return steps;
            line = LineReader{};
            open = false;
            ++lineNo;
        }
        // Too long already: the rest of the line cannot make it right.
        if (line.tooLong) break;
    }
    if (open) finish();
    return steps;
}

}  // namespace vexa
