/*
 * Takes the words after "vexa image", checks the command and the number of its words against a
 * table, and hands them to the function that does the work. Listing a folder and printing a file
 * are done here; the other commands live elsewhere. Most of them fail by throwing ToolFailure,
 * which runImageTool turns into one line on `err` and status 1. A wrong command line gives status
 * 2 before any image is opened.
 */
#include "host/image_tool.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "host/image_check.h"
#include "host/image_convert.h"
#include "host/image_copies.h"
#include "host/image_help.h"
#include "host/image_info.h"
#include "host/image_tool_paths.h"
#include "host/image_trees.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The name the commands here fail by.
using Failure = ToolFailure;

int ls(const std::vector<std::string>& words, std::ostream& out) {
    bool recursive = false;
    const std::vector<std::string> a = wordsWithout(words, "-R", recursive);
    // The table allows four words so that -R fits in. Without -R, "ls A B C" passes there and is
    // caught here.
    if (a.empty() || a.size() > 2) throw Failure{"image ls takes IMAGE[@N] and at most one PATH"};
    ToolDrive o = openToolDrive(a[0], true);
    const DrivePath path = a.size() > 1 ? toolDosPath(a[1], a[0]) : DrivePath{};
    // An empty path is the root, which needs no lookup. A path that names a file is refused like a
    // missing one.
    if (!path.empty() && o.drive->look(path).kind != EntryKind::Directory)
        throw Failure{shownPath(path) + ": there is no such folder"};
    if (recursive) {
        listTree(*o.drive, path, out);
        return 0;
    }
    for (const DriveEntry& e : o.drive->list(path)) out << entryLine(e);
    return 0;
}

// get and put, of one file or, with -r, of a tree.
int copy(const std::vector<std::string>& words) {
    bool tree = false;
    std::vector<std::string> a = wordsWithout(words, "-r", tree);
    // "get A B C D" has the five words the table allows for -r, but leaves four here and is
    // refused.
    if (a.size() != 3) throw Failure{"image " + words[0] + " takes three words besides -r"};
    // wordsWithout dropped the command's own word, and the functions below count from it: the
    // image of a get must be a[1].
    a.insert(a.begin(), words[0]);
    if (words[0] == "get") return tree ? getTree(a) : getFile(a);
    return tree ? putTree(a) : putFile(a);
}

int cat(const std::vector<std::string>& a, std::ostream& out) {
    ToolDrive o = openToolDrive(a[1], true);
    const DrivePath path = toolDosPath(a[2], a[1]);
    auto file = openToolFile(*o.drive, path, a[2]);
    // Large reads and writes: a run of neighbouring clusters is one read,
    // and a pipe takes each piece without waking its reader for every page.
    std::vector<char> buffer(256 << 10);
    for (;;) {
        // A negative count is a failed read and 0 the end. Pieces written before a failure stay on
        // the output.
        const std::ptrdiff_t n = file->read(buffer.data(), buffer.size());
        if (n < 0) throw Failure{shownPath(path) + ": " + reasonOr(*o.drive, "it could not be read to its end")};
        if (n == 0) break;
        out.write(buffer.data(), n);
    }
    out.flush();
    return 0;
}

}  // namespace

int runImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    struct Command {
        const char* name;
        // Options count as words too, so the upper limits of ls, check, get, put and convert leave
        // room for theirs.
        std::size_t least, most;  // words, the command's own included
    };
    static const Command kCommands[] = {{"info", 2, SIZE_MAX}, {"check", 2, 3}, {"ls", 2, 4},    {"cat", 3, 3},
                                        {"get", 4, 5},         {"put", 4, 5},   {"mkdir", 3, 3}, {"rm", 3, 3},
                                        {"rmdir", 3, 3},       {"ren", 4, 4},   {"new", 3, 4},   {"convert", 3, 5}};
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        (args.empty() ? err : out) << imageToolHelp();
        return args.empty() ? kUsage : 0;
    }
    // An unknown name falls through to the table search, which reports it as no command.
    if (args.size() == 2 && (args[1] == "-h" || args[1] == "--help") && !imageCommandHelp(args[0]).empty()) {
        out << imageCommandHelp(args[0]);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (args[0] == c.name) command = &c;
    if (!command || args.size() < command->least || args.size() > command->most) {
        err << "vexa: image " << (command ? "" : "knows no command ") << args[0]
            << (command ? ": wrong number of words" : "") << " (try vexa image --help)\n";
        return kUsage;
    }
    try {
        const std::string& c = args[0];
        if (c == "info") {
            std::string failed;
            const int status = imageInfo(args, out, failed);
            // imageInfo hands its failure back as text; throwing it gives it the same prefix and
            // status as the others.
            if (!failed.empty()) throw Failure{failed};
            return status;
        }
        if (c == "check") {
            std::string damaged;
            const int status = checkImage(args, out, damaged);
            // The damage is told on `err` beside the report on `out`, and the status stays the one
            // checkImage chose.
            if (!damaged.empty()) err << "vexa: image check: " << damaged << "\n";
            return status;
        }
        if (c == "ls") return ls(args, out);
        if (c == "cat") return cat(args, out);
        if (c == "get" || c == "put") return copy(args);
        if (c == "mkdir") return makeFolder(args);
        if (c == "rm" || c == "rmdir") return removeEntry(args);
        if (c == "ren") return renameEntry(args);
        if (c == "convert") return convertImage(args, out, err);
        // Only "new" is left by now. A command added to the table without a branch above would end
        // up here.
        return newImage(args);
    } catch (const Failure& f) {
        err << "vexa: image " << args[0] << ": " << f.line << "\n";
    } catch (const std::bad_alloc&) {
        err << "vexa: image " << args[0] << ": not enough memory\n";
    }
    // Reached only after one of the handlers above has written its line.
    return kFailed;
}

}  // namespace vexa
