// An output stream that hands on each line written to it, without its line
// end: the page gets the trace and the host's lines one at a time.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace vexa {

class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
    ~LineBuffer() override { sync(); }
    // What is left after the last line end goes out as a line of its own.
    int sync() override {
        if (!pending_.empty()) line_(pending_);
        pending_.clear();
        return 0;
    }

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        if (c == '\n') {
            line_(pending_);
            pending_.clear();
        } else {
            pending_ += static_cast<char>(c);
        }
        return c;
    }

private:
    std::function<void(const std::string&)> line_;
    std::string pending_;
};

class LineStream : public std::ostream {
public:
    explicit LineStream(std::function<void(const std::string&)> line)
        : std::ostream(nullptr), buffer_(std::move(line)) {
        rdbuf(&buffer_);
    }

private:
    LineBuffer buffer_;
};

}  // namespace vexa
