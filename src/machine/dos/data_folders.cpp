#include "machine/dos/data_folders.h"

#include <deque>
#include <utility>

#include "machine/dos/drive_table.h"

namespace vexa {

namespace {

// Folders looked into at most: a drive of a million folders is searched no
// further than this.
constexpr std::size_t kMaxFolders = 4096;

}  // namespace

std::vector<Bytes> findDataFolders(Drive& drive, char letter, int depth, std::size_t limit) {
    std::vector<Bytes> found;
    std::deque<std::pair<DrivePath, int>> queue{{DrivePath{}, 0}};
    std::size_t looked = 0;
    while (!queue.empty() && found.size() < limit && looked++ < kMaxFolders) {
        auto [path, level] = std::move(queue.front());
        queue.pop_front();
        const auto entries = drive.list(path);
        if (!entries) continue;
        bool settings = false, palette = false;
        for (const DriveListEntry& e : *entries) {
            if (e.kind == EntryKind::File) {
                const Bytes name = dosFoldCase(e.name);
                settings = settings || name == "VEXA.INI";
                palette = palette || name == "VEXA.PAL";
            } else if (e.kind == EntryKind::Directory && level < depth) {
                DrivePath below = path;
                below.push_back(e.name);
                queue.emplace_back(std::move(below), level + 1);
            }
        }
        if (settings && palette) {
            Bytes text{letter, ':', '\\'};
            for (std::size_t i = 0; i < path.size(); ++i) text += (i ? "\\" : "") + path[i];
            found.push_back(std::move(text));
        }
    }
    return found;
}

}  // namespace vexa
