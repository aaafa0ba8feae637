#include "host/headless/input_script.h"

#include <charconv>
#include <sstream>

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

}  // namespace

std::vector<ScriptStep> parseInputScript(std::istream& in, std::string& error) {
    std::vector<ScriptStep> steps;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            // "#" starts a comment, except as the one character a key line types.
            if (word[0] == '#' && !(w.size() == 1 && w[0] == "key")) break;
            w.push_back(word);
        }
        if (w.empty()) continue;
        auto bad = [&](const std::string& why) {
            error = "input script line " + std::to_string(lineNo) + ": " + why + ": " + text;
            return std::vector<ScriptStep>{};
        };
        ScriptStep step;
        step.kind = ScriptStep::kQuit;
        step.line = lineNo;
        const std::string& verb = w[0];
        auto wantArgs = [&](std::size_t n) { return w.size() == n + 1; };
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
            continue;
        }
        if (verb == "down" || verb == "up" || verb == "rdown" || verb == "rup" || verb == "quit") {
            if (!wantArgs(0)) return bad("expected no argument");
            step.kind = verb == "down" ? ScriptStep::kDown : verb == "up" ? ScriptStep::kUp
                      : verb == "rdown" ? ScriptStep::kRightDown : verb == "rup" ? ScriptStep::kRightUp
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
    }
    return steps;
}

}  // namespace vexa
