// The browser's build run by node, for tests: the same program, machine and
// run as the native program's, so that every scripted run can be compared
// with the native one. Its drives are disk images only (this build has no
// folder drive): each image file is read into memory once and, when the run
// changed it, written back whole at the end, beside it and renamed over it,
// and only when no other program changed it meanwhile. What the native
// program refuses to write (no write permission, a lock another process
// holds) it refuses when the copy asks, with the native program's words.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>

#include "host/file_port.h"
#include "host/host_path.h"
#include "host/options.h"
#include "host/run.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/memory_device.h"
#include "machine/web/node_files.h"

namespace {

namespace fs = std::filesystem;
using namespace vexa;

constexpr const char* kNoFolderDrives = "this build has no folder drives; give a disk image";

struct HeldImage {
    std::string path;
    node::FileStamp stamp;  // the file as it was read
    std::vector<uint8_t> bytes;
    std::uint64_t number = 0;  // tells it from the others
    std::uint64_t writes = 0;  // by any drive on it
    bool changed = false;      // told by the devices, which the run ends with
};

// A drive's device over a held image: two drives on one image file are
// told as one volume when they are, and each sees what the other wrote.
class HeldDevice : public image::MemoryDevice {
public:
    explicit HeldDevice(HeldImage& held) : MemoryDevice(held.bytes), held_(held) {
        flushed = [&held] { held.changed = true; };
    }
    // As the native program checks under its lock: the file still the one
    // read, and one that may be written now.
    bool beginWrite() override {
        node::FileStamp now;
        if (!node::stampOf(held_.path, now, failure_))
            failure_ = "the image file cannot be looked at (" + failure_ + ")";
        else if (now.device != held_.stamp.device || now.inode != held_.stamp.inode)
            failure_ =
                "the image file " + held_.path + " was replaced or renamed by another program since vexa opened it";
        else if (now != held_.stamp)
            failure_ = "the image file " + held_.path + " was changed by another program since vexa read it";
        else failure_ = node::whyUnwritable(held_.path, now);
        return failure_.empty() && MemoryDevice::beginWrite();
    }
    std::string failureReason() const override { return failure_; }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        if (!MemoryDevice::write(offset, data, n)) return false;
        ++held_.writes;
        return true;
    }
    std::pair<std::uint64_t, std::uint64_t> identity() const override { return {0, held_.number}; }
    std::optional<image::ChangeStamp> stamp() const override {
        return image::ChangeStamp{0, held_.number, held_.bytes.size(), static_cast<std::int64_t>(held_.writes), 0};
    }

private:
    HeldImage& held_;
    std::string failure_;
};

bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(hostPath(path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// What a held image's run changed, kept in its file; false after a line on
// `err` when it could not be, the file as it was.
bool keep(const HeldImage& image, std::ostream& err) {
    std::string error;
    switch (node::writeBack(image.path, image.stamp, image.bytes.data(), image.bytes.size(), error)) {
    case node::WriteBack::kWritten: return true;
    case node::WriteBack::kChanged:
        err << "vexa: the image " << image.path
            << " was changed by another program during the run: it is not written over, and what this run changed "
               "in it is lost\n";
        return false;
    default:
        err << "vexa: cannot write the image " << image.path << " back: " << error
            << "; it is as it was before the run\n";
        return false;
    }
}

class NodePort : public FilePort {
public:
    std::string noFolderDrives() const override { return kNoFolderDrives; }
    std::unique_ptr<Drive> openFolder(const std::string& path, std::string& error) override {
        error = path + ": " + kNoFolderDrives;
        return nullptr;
    }
    std::unique_ptr<image::ImageDrive> openImage(const std::string& path, int partition, std::string& error) override {
        HeldImage* held = hold(path, error);
        auto drive = held ? image::openImage(std::make_unique<HeldDevice>(*held), partition, error) : nullptr;
        if (!drive) error = path + ": " + error;
        return drive;
    }
    std::shared_ptr<Drive> openBackup(const std::string&, std::string&, std::string& error) override {
        error = "this build has no folder drives to keep the old bytes in; leave --backup out";
        return nullptr;
    }
    std::unique_ptr<FrontEnd> openWindow(const Options&, std::string& error) override {
        error = "this build has no window";
        return nullptr;
    }
    void ended(std::ostream& err) override {
        for (const HeldImage& image : images_)
            if (image.changed && !keep(image, err)) lost_ = true;
    }
    // Whether what a run changed could not all be kept.
    bool lost() const { return lost_; }

private:
    // The image file read into memory, once however many drives it is.
    HeldImage* hold(const std::string& path, std::string& error) {
        std::error_code ec;
        for (HeldImage& image : images_)
            if (fs::equivalent(hostPath(image.path), hostPath(path), ec)) return &image;
        HeldImage& image = images_.emplace_back();
        image.path = path;
        image.number = images_.size();
        // Read between two stamps that agree: the bytes are the file's as
        // that stamp knows it.
        node::FileStamp after;
        if (node::stampOf(path, image.stamp, error) && readWhole(path, image.bytes) &&
            node::stampOf(path, after, error)) {
            if (after == image.stamp) return &image;
            error = "another program changed it while it was read";
        } else if (error.empty()) {
            error = std::strerror(errno);
        }
        images_.pop_back();
        return nullptr;
    }
    std::list<HeldImage> images_;
    bool lost_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseOptions(argc, argv, options, std::cout, std::cerr)) return *status;
    NodePort port;
    int status = run(options, port, std::cout, std::cerr);
    // A run whose changes could not be kept failed, as a failed copy does.
    if (status == 0 && port.lost()) status = 1;
    std::cout.flush();
    std::cerr.flush();
    return status;
}
