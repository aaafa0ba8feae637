#include "machine/dos/data_folders.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_set>
#include <utility>


namespace vexa {

std::vector<Bytes> findDataFolders(Drive& drive, char letter, int depth, int most) {
    std::vector<Bytes> found;
    // Each folder is queued once, and what holds it searched once: a
    // folder that loops back, or whose chain runs into another's, costs no
    // more than its first search.
    std::unordered_set<std::uint64_t> queued, searched;
    auto firstTime = [](std::unordered_set<std::uint64_t>& seen, std::uint64_t key) {
        return key == 0 || seen.insert(key).second;
    };
    firstTime(queued, drive.look({}).identity);
    // Breadth first: the shallowest folders first.
    std::deque<DrivePath> waiting{DrivePath{}};
    for (int looked = 0; !waiting.empty() && looked < most; ++looked) {
        const DrivePath folder = std::move(waiting.front());
        waiting.pop_front();
        const std::vector<std::uint64_t> storage = drive.folderStorage(folder);
        if (std::any_of(storage.begin(), storage.end(), [&](std::uint64_t k) { return searched.count(k); })) continue;
        searched.insert(storage.begin(), storage.end());
        // One pass through the folder for its folders and the two files.
        const Drive::Survey here = drive.survey(folder, {"VEXA.INI", "VEXA.PAL"});
        for (const DriveEntry& e : here.folders) {
            if (static_cast<int>(folder.size()) < depth && firstTime(queued, e.identity)) {
                DrivePath inner = folder;
                inner.push_back(e.name);
                waiting.push_back(std::move(inner));
            }
        }
        if (!(here.files[0] && here.files[1])) continue;
        Bytes path{letter, ':'};
        for (const Bytes& name : folder) path += "\\" + name;
        found.push_back(folder.empty() ? path + "\\" : path);
    }
    return found;
}

}  // namespace vexa
