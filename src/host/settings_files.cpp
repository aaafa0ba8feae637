#include "host/settings_files.h"

#include <algorithm>
#include <memory>
#include <string>

#include "data/settings.h"
#include "flow/startup.h"
#include "machine/dos/dos_failures.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/item_reader.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

// The drive looked at, lent to a drive table for its DOS path rules.
class LentDrive : public Drive {
public:
    explicit LentDrive(Drive& drive) : drive_(drive) {}
    DriveEntry look(const DrivePath& path) override { return drive_.look(path); }
    std::unique_ptr<DriveFile> openRead(const DrivePath& path) override { return drive_.openRead(path); }
    ReplaceOutcome replace(const DrivePath&, DriveFile&) override { return ReplaceOutcome::CreationError; }

private:
    Drive& drive_;
};

// The keys of the settings that name files: the live startup file, then
// the prepared Windows and DOS ones.
constexpr const char* kKeys[][2] = {{"vexa", "VEXA"}, {"win", "WIN"}, {"dos", "DOS"}};

}  // namespace

std::vector<std::string> missingSettingsFiles(Drive& drive, char letter, const Bytes& folder) {
    DriveTable drives;
    drives.mount(letter, std::make_unique<LentDrive>(drive));
    drives.setCurrentDrive(letter);
    // As the program's start reads them: the items of vexa.ini, at most 16.
    std::vector<Bytes> lines(101);
    if (auto file = drives.openRead(buildDataDir(folder) + "vexa.ini")) {
        ItemReader items(std::move(file), kItemBytesKept);
        for (std::size_t n = 0; n <= 15 && !items.atEnd(); ++n) {
            const auto item = items.readItem();
            if (!item) break;
            lines[n] = *item;
        }
    }
    std::vector<std::string> missing;
    for (const auto& [lower, upper] : kKeys) {
        const Bytes named = findSetting(lines, lower, upper);
        if (named.empty() || drives.look(named).kind == EntryKind::File) continue;
        const auto at = drives.locate(named);
        const std::string shown = at ? dosPathText(at->letter, at->path) : cp932ToUtf8(named, true);
        if (std::find(missing.begin(), missing.end(), shown) == missing.end()) missing.push_back(shown);
    }
    return missing;
}

}  // namespace vexa
