/*
 * Copies a disk image into another container format, and refuses when the target cannot hold it
 * exactly. convertImage sorts the words and turns a thrown Failure into one error line; convert
 * does the work. It opens IN, describes its disks, picks the target, tries the conversion without
 * a file, and then writes to a NewFile. That file is committed last, after a look at whether IN
 * changed meanwhile.
 */
#include "host/image_convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/host_path.h"
#include "machine/dos/image/disk_tracks.h"
#include "machine/host_drives.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

// kUsage is for words that make no sense, kFailed for a conversion that was tried and did not
// succeed.
constexpr int kFailed = 1, kUsage = 2;

// Thrown from any depth below convertImage, which puts the program's name before the line.
struct Failure {
    std::string line;
};

// The container --to names, or OUT's extension; a bare `.img` is the bare
// image of the disk's own kind.
const image::Container* targetOf(const std::string& to, const std::string& out, bool hard) {
    // A name from --to must match a container's name exactly. Lower case and the aliases below
    // apply to the extension alone: GAME.D77 gives "d77" and then "d88", but --to D88 is not
    // lowered.
    std::string name = to;
    if (name.empty()) {
        name = pathText(hostPath(out).extension());
        if (!name.empty()) name.erase(0, 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "d98" || name == "d77" || name == "d68" || name == "88d" || name == "98d") name = "d88";
        // The same extension serves both kinds, so the disk that was read decides: X.IMG becomes
        // raw for a hard disk and hdm for a floppy.
        if (name == "img" || name == "ima") name = hard ? "raw" : "hdm";
        if (name == "xdf" || name == "dup" || name == "tfd") name = "hdm";
    }
    for (const image::Container& c : image::containers())
        if (name == c.name) return &c;
    throw Failure{(to.empty() ? out + ": its extension names no format" : "--to " + to + " names no format") +
                  ": say one with --to (floppies: fdi, d88, fdd, nfd, hdm; hard disks: hdi, nhd, hdd, raw)"};
}

// IN, or IN@N after a file: the file and the disk N (0 for all of them).
std::pair<std::string, unsigned> splitDisk(const std::string& given) {
    const auto at = given.rfind('@');
    // @N counts only when the whole name is no file, digits alone follow the @, and a file stands
    // before it. Otherwise the text stays whole, and opening it reports what is wrong.
    if (fs::is_regular_file(hostPath(given)) || at == std::string::npos || at + 1 == given.size() ||
        !std::all_of(given.begin() + static_cast<long>(at) + 1, given.end(),
                     [](unsigned char c) { return std::isdigit(c); }) ||
        !fs::is_regular_file(hostPath(given.substr(0, at))))
        return {given, 0};
    const std::string number = given.substr(at + 1);
    // Nine digits at most keep std::stoul within 32 bits. 0 is refused because it stands for all
    // disks inside this code.
    if (number.size() > 9 || std::stoul(number) == 0) throw Failure{given + ": @N wants a disk number from 1"};
    return {given.substr(0, at), static_cast<unsigned>(std::stoul(number))};
}

// The disks of IN on `device`: the one IN@N names, or every disk of the file.
std::vector<image::DiskTracks> disksOf(const std::string& file, std::shared_ptr<image::BlockDevice> device,
                                       unsigned wanted) {
    std::string error;
    auto disks = image::describeDisks(std::move(device), wanted, error);
    if (!disks) throw Failure{file + ": " + error};
    return std::move(*disks);
}

// Needs at least one disk, as the first is looked at before the count.
std::string whatItHolds(const std::vector<image::DiskTracks>& disks) {
    const image::DiskTracks& d = disks.front();
    if (disks.size() > 1) return std::to_string(disks.size()) + " floppy disks";
    if (d.hard)
        return "a hard disk of " + std::to_string(d.cylinders) + " cylinders, " + std::to_string(d.heads) + " heads, " +
               std::to_string(d.sectors) + " sectors of " + std::to_string(d.sectorSize) + " bytes";
    // Added up track by track, so tracks with different numbers of sectors are counted rightly.
    std::size_t sectors = 0;
    for (const image::Track& t : image::tracksOf(d)) sectors += t.sectors.size();
    return "a floppy of " + std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors");
}

int convert(const std::string& in, const std::string& outName, const std::string& to, std::ostream& out) {
    const auto [file, wanted] = splitDisk(in);
    std::string error;
    if (fs::is_directory(hostPath(file))) throw Failure{file + ": a folder, not an image file"};
    std::shared_ptr<image::BlockDevice> device = image::openImageFile(file, error);
    if (!device) throw Failure{file + ": " + error};
    // IN is read while it may change under another program: a change
    // seen meanwhile makes the copy worthless.
    const auto before = device->stamp();
    // The device is passed as a shared copy, because its stamp is needed again after the writing.
    const std::vector<image::DiskTracks> disks = disksOf(file, device, wanted);
    const image::Container& target = *targetOf(to, outName, disks.front().hard);
    image::Conversion c;
    // A trial run with no file to write to: a conversion the target refuses ends here, before
    // NewFile::create touches OUT.
    if (!target.write(disks, nullptr, c))
        throw Failure{in + " cannot become " + outName + " (" + target.format + ") exactly: " + c.refusal};
    std::unique_ptr<NewFile> written = NewFile::create(outName, error);
    if (!written) throw Failure{outName + ": " + error};
    // Emptied so that nothing from the trial run, such as its notKept lines, mixes with the
    // results of the real one.
    c = {};
    if (!target.write(disks, written.get(), c))
        throw Failure{"cannot write " + outName + ": " + (c.refusal.empty() ? written->failureReason() : c.refusal) +
                      " (nothing written)"};
    const auto after = device->stamp();
    // Must come before commit(), so that a copy of a changing source is dropped. Without a first
    // stamp there is nothing to compare, and the copy goes ahead.
    if (before && after != before)
        throw Failure{file + " changed while it was read (is an emulator using it?): " + outName + " not written"};
    if (!written->commit()) throw Failure{"cannot write " + outName + ": " + written->failureReason()};
    out << "wrote " << outName << " (" << target.format << ") from " << in << " (" << disks.front().format << "), "
        << whatItHolds(disks) << ", every sector kept\n";
    // What was lost besides sectors is told, but the result is still 0.
    for (const std::string& lost : c.notKept) out << "not kept: " << lost << "\n";
    return 0;
}

}  // namespace

int convertImage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> words;
    std::string to;
    // Starts at 1: args[0] is not one of the words counted here.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--to") {
            words.push_back(args[i]);
        } else if (i + 1 < args.size() && to.empty()) {
            to = args[++i];
        } else {
            // A --to without a value, or a second one, empties the list, so the count below fails
            // and the usage line is printed.
            words.clear();
            break;
        }
    }
    if (words.size() != 2) {
        err << "vexa: image convert takes IN OUT [--to FORMAT] (try vexa image --help)\n";
        return kUsage;
    }
    try {
        return convert(words[0], words[1], to, out);
    } catch (const Failure& f) {
        err << "vexa: image convert: " << f.line << "\n";
    } catch (const std::bad_alloc&) {
        err << "vexa: image convert: not enough memory\n";
    }
    return kFailed;
}

}  // namespace vexa
