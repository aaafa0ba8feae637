/*
 * Checks the FAT volume of an image and writes what it finds, as lines to read or as one JSON
 * object. checkImage opens the drive, takes the volume's report and its free space, and hands both
 * to json() or text(). The report goes to `out`, while the verdict on a damaged volume goes back
 * in `damaged`. Having no volume or no readable FAT is a ToolFailure, not a fault in the report.
 */
#include "host/image_check.h"

#include "host/image_tool_paths.h"
#include "host/json_string.h"
#include "machine/dos/image/image_drive.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

using image::VolumeFault;
using Kind = VolumeFault::Kind;

// These words are the "kind" values of the JSON output, so programs that read it depend on their
// spelling.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::TwoChains: return "two_chains";
    case Kind::LeavesVolume: return "leaves_volume";
    case Kind::FreeCluster: return "free_cluster";
    case Kind::BadCluster: return "bad_cluster";
    case Kind::Loop: return "loop";
    case Kind::NoCluster: return "no_cluster";
    case Kind::SizePastChain: return "size_past_chain";
    case Kind::Unreadable: return "unreadable";
    case Kind::FatsDiffer: return "fats_differ";
    }
    return "";
}

// A path of the check's, "\\SUB\\A.TXT", as the tool's DOS path.
std::string dosPath(const Bytes& path) { return cp932ToUtf8("A:" + path, true); }

// Writes one object on a single line. Names and messages go through jsonString, which the numbers
// and fixed words do not need. "free" is in bytes, though "clusters" beside it is a count.
void json(std::ostream& out, const std::string& file, const image::FatVolume& v, std::uint64_t free,
          const image::VolumeReport& r) {
    const image::BootRecord& boot = v.bootRecord();
    out << "{\"file\": " << jsonString(file) << ", \"fat\": \"FAT" << boot.fatBits
        << "\", \"cluster_size\": " << boot.clusterBytes << ", \"clusters\": " << boot.clusters
        << ", \"free\": " << free << ", \"fats_mirrored\": " << (boot.mirrored ? "true" : "false")
        << ", \"sound\": " << (r.faults.empty() ? "true" : "false") << ", \"faults\": [";
    for (std::size_t i = 0; i < r.faults.size(); ++i) {
        const VolumeFault& f = r.faults[i];
        // The comma goes before each entry but the first, so an empty list comes out as [] and
        // none ends in a comma.
        out << (i ? ", " : "") << "{\"kind\": \"" << kindName(f.kind) << "\", \"cluster\": " << f.cluster
            << ", \"files\": [";
        for (std::size_t k = 0; k < f.files.size(); ++k) out << (k ? ", " : "") << jsonString(dosPath(f.files[k]));
        out << "], \"text\": " << jsonString(cp932ToUtf8(f.text, true)) << "}";
    }
    out << "], \"lost_clusters\": " << r.lostClusters << ", \"long_chains\": [";
    for (std::size_t k = 0; k < r.longChains.size(); ++k)
        out << (k ? ", " : "") << jsonString(dosPath(r.longChains[k]));
    out << "]}\n";
}

// Faults come first, then the remarks that are no damage. The closing "sound" line appears only
// without faults, but may follow remarks: lost clusters do not make a volume unsound.
void text(std::ostream& out, const std::string& file, const image::FatVolume& v, std::uint64_t free,
          const image::VolumeReport& r) {
    const image::BootRecord& boot = v.bootRecord();
    for (const VolumeFault& f : r.faults) out << cp932ToUtf8(f.text, true) << "\n";
    // What is no damage, but tells of a write that stopped (or of the
    // emulator's DOS, which grows a chain before it sets the size).
    if (r.lostClusters)
        out << "lost: " << r.lostClusters << " clusters (" << std::uint64_t{r.lostClusters} * boot.clusterBytes
            << " bytes) are taken in the FAT but in no chain, as a write that stopped leaves them (no damage; a "
               "disk check gives them back)\n";
    // Paths stand here without the A: that dosPath puts before them in the JSON.
    for (const Bytes& f : r.longChains)
        out << "long: the chain of " << cp932ToUtf8(f, true)
            << " holds more clusters than its size needs (no damage; a disk check gives the rest back)\n";
    // activeFat counts from 0 and the message from 1: an activeFat of 1 is shown as FAT 2.
    if (!boot.mirrored)
        out << "unmirrored: the FATs are not kept alike (the boot record names FAT " << boot.activeFat + 1
            << " in use): it is read through that one, and never written\n";
    if (r.faults.empty())
        out << file << ": sound (FAT" << boot.fatBits << ", " << boot.clusters << " clusters of " << boot.clusterBytes
            << " bytes, " << free << " bytes free)\n";
}

}  // namespace

int checkImage(const std::vector<std::string>& a, std::ostream& out, std::string& damaged) {
    bool asJson = false;
    const std::vector<std::string> words = wordsWithout(a, "--json", asJson);
    if (words.size() != 1) throw ToolFailure{"image check takes one image"};
    const std::string& given = words[0];
    ToolDrive o = openToolDrive(given, true);
    // Null for a drive that is no image, such as a folder. `o` keeps the ownership, so `drive` and
    // `v` are good only until this function returns.
    auto* drive = dynamic_cast<image::ImageDrive*>(o.drive.get());
    if (!drive) throw ToolFailure{given + ": a folder has no FAT to check (the host's own tools check its disk)"};
    image::FatVolume& v = drive->volume();
    const auto r = v.report();
    if (!r) throw ToolFailure{given + ": its FAT cannot be read"};
    // Multiplied in 64 bits: 2,000,000 free clusters of 4096 bytes are 8,192,000,000 bytes, too
    // many for 32. A count that cannot be had is shown as 0.
    const std::uint64_t free = std::uint64_t{v.freeClusters().value_or(0)} * v.bootRecord().clusterBytes;
    if (asJson) json(out, given, v, free, *r);
    else text(out, given, v, free, *r);
    // Only faults decide the result; lost clusters and long chains alone still give 0.
    if (r->faults.empty()) return 0;
    // Kept apart from `out`, so that with --json the output remains one JSON object.
    damaged = given + ": damaged (" + std::to_string(r->faults.size()) +
              (r->faults.size() == 1 ? " fault" : " faults") +
              "): nothing is written into it until a disk check (CHKDSK /F in the emulator, or fsck.fat on the "
              "volume) has repaired it";
    return 1;
}

}  // namespace vexa
