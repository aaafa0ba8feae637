// The browser's build run by node, for tests: the same program, machine and
// run as the native program's, so that every scripted run can be compared
// with the native one. Its drives are disk images only (this build has no
// folder drive): each image file is read into memory once and, when the run
// changed it, written back whole at the end.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>

#include "host/file_port.h"
#include "host/options.h"
#include "host/run.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/memory_device.h"

namespace {

namespace fs = std::filesystem;
using namespace vexa;

constexpr const char* kNoFolderDrives = "this build has no folder drives; give a disk image";

struct HeldImage {
    std::string path;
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
};

bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Beside the image, then renamed over it: a failed write leaves it as it was.
bool writeBack(const HeldImage& image, std::string& error) {
    const std::string temporary = image.path + ".vexa-node.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
        out.flush();
        if (!out) {
            error = std::strerror(errno);
            fs::remove(temporary);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, image.path, ec);
    if (ec) error = ec.message();
    return !ec;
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
        for (const HeldImage& image : images_) {
            std::string error;
            if (image.changed && !writeBack(image, error))
                err << "vexa: cannot write the image " << image.path << " back: " << error << "\n";
        }
    }

private:
    // The image file read into memory, once however many drives it is.
    HeldImage* hold(const std::string& path, std::string& error) {
        std::error_code ec;
        for (HeldImage& image : images_)
            if (fs::equivalent(image.path, path, ec)) return &image;
        HeldImage& image = images_.emplace_back();
        image.path = path;
        image.number = images_.size();
        if (readWhole(path, image.bytes)) return &image;
        error = std::strerror(errno);
        images_.pop_back();
        return nullptr;
    }
    std::list<HeldImage> images_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseOptions(argc, argv, options, std::cout, std::cerr)) return *status;
    NodePort port;
    const int status = run(options, port, std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
