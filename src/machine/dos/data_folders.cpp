/*
 * Searches a drive's folders breadth first and returns, as DOS paths, those that hold both data
 * files.
 */
#include "machine/dos/data_folders.h"

#include <deque>

#include "machine/dos/dos_names.h"

namespace vexa {

std::vector<Bytes> findDataFolders(Drive& drive, char letter, int depth, int most) {
    std::vector<Bytes> found;
    // Breadth first: the shallowest folders first.
    std::deque<DrivePath> waiting{DrivePath{}};
    // The limit counts folders listed, not folders found; whatever still waits when it is reached
    // is dropped.
    for (int looked = 0; !waiting.empty() && looked < most; ++looked) {
        const DrivePath folder = waiting.front();
        waiting.pop_front();
        bool settings = false, palette = false;
        for (const DriveEntry& e : drive.list(folder)) {
            const Bytes name = dosFoldCase(e.name);
            if (e.kind == EntryKind::File && name == "VEXA.INI") settings = true;
            if (e.kind == EntryKind::File && name == "VEXA.PAL") palette = true;
            // The root has depth 0: with `depth` 4, a folder four names down is listed but its
            // subfolders are not queued.
            if (e.kind == EntryKind::Directory && static_cast<int>(folder.size()) < depth) {
                DrivePath inner = folder;
                inner.push_back(e.name);
                waiting.push_back(std::move(inner));
            }
        }
        if (!(settings && palette)) continue;
        Bytes path{letter, ':'};
        for (const Bytes& name : folder) path += "\\" + name;
        // The root adds no names, so its bare "A:" gets the backslash here.
        found.push_back(folder.empty() ? path + "\\" : path);
    }
    return found;
}

}  // namespace vexa
