// A DOS drive that is a directory of the host. Its root is opened once, and
// every later lookup, open, create and rename is made relative to directory
// descriptors held inside it, so that no path, link or swap of a directory by
// another process while the program runs leads out of it.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/drive.h"
#include "machine/posix/file_replacement.h"

namespace vexa {

class FolderDrive : public Drive {
public:
    // `root`: the drive's directory, opened O_PATH | O_DIRECTORY. Each step
    // of a lookup goes through openat2 where the kernel has it, unless
    // `kernelBeneath` is false (for tests of the plain walk).
    explicit FolderDrive(FileDescriptor root, bool kernelBeneath = true);
    ~FolderDrive() override;

    DriveEntry look(const DrivePath& path) override;
    std::unique_ptr<DriveFile> openRead(const DrivePath& path) override;
    ReplaceOutcome replace(const DrivePath& path, DriveFile& source) override;
    ReplaceOutcome create(const DrivePath& path, DriveFile& source) override;
    // Flushed together where they lie in the folder itself (replaceFiles);
    // a name that leads elsewhere through a link, as a replacement alone;
    // new folders made first, each on its own.
    ReplaceOutcome replaceEach(const DrivePath& folder, const std::vector<DriveCopy>& files) override;
    ReplaceOutcome wouldReplace(const DrivePath& path, std::uint64_t size) override;
    std::string failureReason() const override { return reason_; }
    std::vector<DriveEntry> list(const DrivePath& path) override;
    bool makeDirectory(const DrivePath& path) override;
    bool remove(const DrivePath& path) override;
    bool removeDirectory(const DrivePath& path) override;
    bool rename(const DrivePath& path, const Bytes& name) override;

    // The host path that `path` leads to, links followed and names that do
    // not exist kept as typed; nullopt when it would leave the drive. For
    // tests and diagnostics: it creates and changes nothing.
    std::optional<std::string> hostPath(const DrivePath& path);
    // From now on every write is refused, with `why` as the reason.
    void refuseWrites(std::string why) { readOnly_ = std::move(why); }

    struct Listing;
    struct HostPlace;

private:
    std::optional<HostPlace> locate(const DrivePath& path);
    std::optional<std::string> match(int dir, const Bytes& name);
    const Listing& listing(int dir);
    int openStep(int dir, const std::string& name, int flags) const;
    // Why a replacement at `at` may not start, the reason kept; nullopt when it may.
    std::optional<ReplaceOutcome> refusal(const std::optional<HostPlace>& at);
    // A replacement, or with `onlyNew` a new file only.
    ReplaceOutcome put(const DrivePath& path, DriveFile& source, bool onlyNew);
    // The folder at `path`, held open; an invalid descriptor, the reason
    // kept, when the drive has no such folder.
    FileDescriptor folderAt(const DrivePath& path);
    // What the last name of `path` names in its folder, that name itself (a
    // link not followed), for a change of the name; nullopt, the reason
    // kept, when nothing has it or the drive may not be written.
    struct Named;
    std::optional<Named> named(const DrivePath& path);
    // After a change of the names in folder `dir`: the change flushed and the
    // folder's listing forgotten.
    void changed(int dir);
    // What the host said when it refused a change of a folder's names.
    static std::string refusalOf(int error);

    FileDescriptor root_;
    bool beneath_ = false;  // the kernel has openat2 and lets it be used
    // The directories last listed, by device and inode.
    std::map<std::pair<dev_t, ino_t>, std::unique_ptr<Listing>> listings_;
    std::string reason_;
    std::string readOnly_;  // why no write is taken, when none is
};

}  // namespace vexa
