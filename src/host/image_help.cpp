/*
 * Both help texts are built from one table, so a command's form reads the same in the list of all
 * commands and in its own help. runImageTool also relies on imageCommandHelp giving an empty
 * string to tell that a word is no command. The names here must therefore match that function's
 * own table: without an entry here, "info --help" would pass the word count and be run with --help
 * as an image.
 */
#include "host/image_help.h"

namespace vexa {

namespace {

struct Help {
    // Compared whole with the typed word, so "rm" does not find "rmdir".
    const char* name;
    // Holds no program name, as both functions below put "vexa image " before it.
    const char* form;  // after "vexa image "
    // Must end with its own newline, because imageCommandHelp adds nothing after it.
    const char* does;  // lines of two blanks' indent
};

// The order here is the order in which the general help lists the commands.
const Help kHelp[] = {
    {"info", "info IMAGE... [--json]",
     "  The format, geometry, partitions and FAT volumes of each image, and the data\n"
     "  folders in them. Several images: each report after a line \"file: IMAGE\", or\n"
     "  with --json one JSON object a line, its key \"file\" first; an image that cannot\n"
     "  be read is told in its place ({\"file\", \"error\"}), status 1.\n"},
    {"check", "check IMAGE[@N] [--json]",
     "  The disk check that runs before every write, as a report naming the files.\n"
     "  Status 0 clean, 1 damaged. Never writes. Run it after an emulator crashed with\n"
     "  the image open.\n"},
    {"ls", "ls [-R] IMAGE[@N] [PATH]",
     "  A folder's entries: attributes, size, date and time, name. -R: every folder\n"
     "  below it too, each after a line with its path.\n"},
    {"cat", "cat IMAGE[@N] PATH", "  A file's bytes on standard output.\n"},
    {"get", "get [-r] IMAGE[@N] PATH HOSTPATH",
     "  A file copied out, exactly HOSTPATH, replaced atomically. -r: the folder PATH\n"
     "  and all below it into host folder HOSTPATH (made if missing), names as UTF-8,\n"
     "  dates kept, each file crash-safe; a link in HOSTPATH is never followed.\n"
     "  Back up a folder: vexa image get -r games.hdi 'GAMES\\ZORVIK' ~/backup/zorvik\n"},
    {"put", "put [-r] HOSTPATH IMAGE[@N] PATH",
     "  A host file copied in as PATH (into it, under its own name, when PATH is a\n"
     "  folder or ends in \\), crash-safe, refused as COPY is. -r: host folder HOSTPATH\n"
     "  and all below it as folder PATH, folders made as needed, dates kept; the whole\n"
     "  tree is checked first (every name must have a Shift-JIS 8.3 form) and nothing\n"
     "  is written when any of it cannot go in; a run stopped part-way leaves each\n"
     "  file wholly old or new, and running it again completes it.\n"},
    {"mkdir", "mkdir IMAGE[@N] PATH", "  A folder made, crash-safe.\n"},
    {"rm", "rm IMAGE[@N] PATH",
     "  A file removed, crash-safe: its entry marked deleted, flushed, then its\n"
     "  clusters freed, flushed. A folder, a read-only or missing file is refused.\n"},
    {"rmdir", "rmdir IMAGE[@N] PATH", "  An empty folder removed, in the same order.\n"},
    {"ren", "ren IMAGE[@N] PATH NEWNAME", "  A file or folder renamed inside its folder, by one write of its entry.\n"},
    {"new", "new fdi|hdi FILE [SIZE]",
     "  An empty image: fdi a 2HD floppy, hdi a hard disk with one FAT16 partition of\n"
     "  SIZE MiB (40 by default). Refused when FILE exists.\n"},
    {"convert", "convert IN[@N] OUT [--to FORMAT]",
     "  The same disk written as a new file OUT in another container, every sector\n"
     "  kept: FORMAT (from OUT's extension unless --to names it) is fdi, d88, fdd,\n"
     "  nfd or hdm for a floppy, hdi, nhd, hdd or raw for a hard disk; N picks one\n"
     "  disk of a D88 file of several. What would be lost is refused, naming it.\n"
     "  An emulator's floppy for another: vexa image convert game.nfd game.fdi\n"},
};

}  // namespace

// The text is still empty only at the first entry, which gets "usage: "; the later ones get seven
// blanks, the same width, so that the forms stand in one column.
std::string imageToolHelp() {
    std::string text;
    for (const Help& h : kHelp)
        text += std::string(text.empty() ? "usage: " : "       ") + "vexa image " + h.form + "\n";
    // These closing words hold for the commands in general, which is why they are kept out of the
    // table.
    return text + "IMAGE may be a host folder too; PATH is a DOS path (A: may be left out; quote\n"
                  "one with a backslash). vexa image COMMAND --help tells what one command does;\n"
                  "man vexa tells all, with recipes.\n";
}

// Searches the table from the top and gives the form followed by the description. A name not found
// is no error here; the caller decides what to make of the empty string.
std::string imageCommandHelp(const std::string& command) {
    for (const Help& h : kHelp)
        if (command == h.name) return std::string("usage: vexa image ") + h.form + "\n" + h.does;
    return {};
}

}  // namespace vexa
