/*
 * Gives every drive a survey built on its own `list`, which a drive may override with a cheaper
 * one.
 */
#include "machine/dos/drive.h"

#include "machine/dos/dos_names.h"

namespace vexa {

Drive::Survey Drive::survey(const DrivePath& path, const std::vector<Bytes>& files) {
    Survey s;
    s.files.assign(files.size(), false);
    std::vector<Bytes> folded;
    // Folded once here, not again for each entry; `files` and `folded` share their indexes with
    // the answers in `s.files`.
    for (const Bytes& f : files) folded.push_back(dosFoldCase(f));
    for (DriveEntry& e : list(path)) {
        if (e.kind == EntryKind::Directory) {
            s.folders.push_back(std::move(e));
            continue;
        }
        if (e.kind != EntryKind::File) continue;
        const Bytes name = dosFoldCase(e.name);
        for (std::size_t i = 0; i < files.size(); ++i)
            if (name == folded[i]) s.files[i] = true;
    }
    return s;
}

}  // namespace vexa
