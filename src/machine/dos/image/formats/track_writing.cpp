/*
 * Holds what the format writers share: deciding whether a disk fits a container, noting what would
 * be lost, and writing the bytes out. A writer first asks familyRefusal, and one that keeps bare
 * sectors then passes a floppy through inOrder, which applies markRefusal to each sector and hands
 * back a copy sorted by R. Reasons to stop go into the conversion's refusal, while losses that can
 * be borne go into notKept. writeInOrder comes last and checks nothing about the layout, so the
 * tracks must already be in the order they are to have in the file.
 */
#include "machine/dos/image/formats/track_writing.h"

#include <algorithm>
#include <cstdio>

#include "machine/sjis.h"

namespace vexa::image {

namespace {

constexpr std::size_t kLargeWrite = 4 << 20;

// The mask keeps the text to four characters and a NUL, well within the buffer.
std::string hex(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
    return s;
}

// Tracks are numbered with two heads to a cylinder, whatever the disk's own head count: track 5 is
// cylinder 2 head 1.
std::string place(unsigned track) {
    return "cylinder " + std::to_string(track / 2) + " head " + std::to_string(track % 2);
}

}  // namespace

// Gives both the ID the sector carries and the track it was found on, as the two need not agree.
std::string sectorText(const TrackSector& s) {
    return "sector C " + std::to_string(s.c) + " H " + std::to_string(s.h) + " R " + std::to_string(s.r) + " of " +
           place(s.track);
}

// An empty string means the disk may go in. The list must hold at least one disk, as the first is
// looked at before the count.
std::string familyRefusal(const std::vector<DiskTracks>& disks, const char* format, bool hard) {
    const DiskTracks& d = disks.front();
    if (d.hard != hard)
        return std::string(d.hard ? "a hard disk (" : "a floppy (") + d.format + ") cannot go into " + format +
               (hard ? ", a hard-disk container: floppies go into fdi, d88, fdd, nfd or hdm"
                     : ", a floppy container: hard disks go into hdi, nhd, hdd or raw");
    if (disks.size() > 1)
        return "the D88 file holds " + std::to_string(disks.size()) + " disks and " + format +
               " holds one: name the disk to convert as FILE@N";
    return {};
}

// Returns the first thing about the sector that the format cannot hold, or an empty string.
// keepsStatus covers both the deleted mark and the read error.
std::string markRefusal(const TrackSector& s, const char* format, bool keepsFm, bool keepsStatus,
                        bool keepsController) {
    const std::string in = std::string(": ") + format;
    if (s.stored != s.size)
        return sectorText(s) + " holds " + std::to_string(s.stored) + " bytes where its size code says " +
               std::to_string(s.size) + in + " keeps every sector whole";
    if (s.fm && !keepsFm) return sectorText(s) + " is recorded in FM (single density)" + in + " keeps no density";
    if (s.deleted && !keepsStatus) return sectorText(s) + " has a deleted-data mark" + in + " keeps no such mark";
    if (s.status != 0 && !keepsStatus)
        return sectorText(s) + " was read with an error (status " + hex(s.status) + ")" + in + " keeps no read error";
    if ((s.st[0] | s.st[1] | s.st[2]) != 0 && !keepsController)
        return sectorText(s) + " carries the controller's status (ST0 " + hex(s.st[0]) + ", ST1 " + hex(s.st[1]) +
               ", ST2 " + hex(s.st[2]) + ")" + in + " keeps none";
    return {};
}

// Only adds notes and never refuses. A nameBytes of 0 means the format has no name at all; with
// 255, a name of 300 bytes is noted as cut and one of 255 is not.
void noteHeader(const DiskTracks& d, const char* format, std::size_t nameBytes, bool keepsProtect, Conversion& c) {
    const std::string in = std::string(format);
    if (!d.name.empty() && nameBytes == 0)
        c.notKept.push_back("the name \"" + cp932ToUtf8(d.name, true) + "\" (" + in + " has no place for it)");
    else if (d.name.size() > nameBytes && nameBytes > 0)
        c.notKept.push_back("the name \"" + cp932ToUtf8(d.name, true) + "\" past its first " +
                            std::to_string(nameBytes) + " bytes (" + in + " has room for no more)");
    if (d.writeProtected && !keepsProtect) c.notKept.push_back("the write-protect flag (" + in + " has none)");
}

std::optional<DiskTracks> inOrder(const DiskTracks& d, const char* format, Conversion& c) {
    // A disk without a track list is one linear run, already in order.
    if (d.tracks.empty()) return d;
    const std::string in = std::string(": ") + format;
    const auto byR = [](const TrackSector& a, const TrackSector& b) { return a.r < b.r; };
    DiskTracks sorted = d;
    std::size_t k = 0;
    bool reordered = false;
    for (Track& t : sorted.tracks) {
        // The place comes from the track's position in the list, not its number: with 2 heads, the
        // sixth track (k = 5) must be cylinder 2 head 1. A track missing in the middle shifts the
        // later ones, and their IDs then fail the test below.
        const unsigned cylinder = static_cast<unsigned>(k / d.heads), head = static_cast<unsigned>(k % d.heads);
        if (!std::is_sorted(t.sectors.begin(), t.sectors.end(), byR)) {
            // Only the order the sectors pass the head in: DOS reads them by R.
            if (!reordered) {
                std::string order;
                for (const TrackSector& s : t.sectors) order += (order.empty() ? "" : ", ") + std::to_string(s.r);
                c.notKept.push_back("the order of the sectors in their tracks (cylinder " + std::to_string(cylinder) +
                                    " head " + std::to_string(head) + " holds R " + order + "; " + format +
                                    " keeps them by R)");
            }
            std::stable_sort(t.sectors.begin(), t.sectors.end(), byR);
            reordered = true;
        }
        for (std::size_t j = 0; j < t.sectors.size(); ++j) {
            const TrackSector& s = t.sectors[j];
            if (std::string why = markRefusal(s, format, false, false); !why.empty()) {
                c.refusal = why;
                return std::nullopt;
            }
            if (s.size != d.sectorSize) {
                c.refusal = sectorText(s) + " is of " + std::to_string(s.size) + " bytes where the disk's are of " +
                            std::to_string(d.sectorSize) + in + " keeps sectors of one size";
                return std::nullopt;
            }
            // After sorting, R must equal the position plus one, which catches gaps and duplicates
            // alike: R 1, 1, 2 fails at the second sector.
            if (s.c != cylinder || s.h != head || s.r != j + 1) {
                c.refusal = sectorText(s) + " stands where sector C " + std::to_string(cylinder) + " H " +
                            std::to_string(head) + " R " + std::to_string(j + 1) + " would" + in +
                            " keeps the sectors of every track from R 1 on, each track on its cylinder and head";
                return std::nullopt;
            }
        }
        if (t.sectors.size() != d.sectors) {
            c.refusal = "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head) + " holds " +
                        std::to_string(t.sectors.size()) + " sectors where others hold " + std::to_string(d.sectors) +
                        in + " keeps every track whole";
            return std::nullopt;
        }
        ++k;
    }
    // Tracks missing at the end shift nothing, so only the count shows them.
    if (k != std::size_t{d.cylinders} * d.heads) {
        c.refusal = "cylinder " + std::to_string(k / d.heads) + " head " + std::to_string(k % d.heads) +
                    " has no sectors" + in + " keeps every track whole";
        return std::nullopt;
    }
    return sorted;
}

// Data gathers until 4 MiB are held, so true does not yet mean written: the caller must end with
// finish() and check its result.
bool Appender::add(const void* data, std::size_t n) {
    if (held_.capacity() < kLargeWrite) held_.reserve(kLargeWrite);
    held_.append(static_cast<const char*>(data), n);
    if (held_.size() >= kLargeWrite) return finish();
    return ok_;
}

// Can also be called midway, as at_ moves on past what was held. After one failed write ok_ stays
// false, and later data is dropped without being written.
bool Appender::finish() {
    if (ok_ && !held_.empty()) ok_ = out_.write(at_, held_.data(), held_.size());
    at_ += held_.size();
    held_.clear();
    return ok_;
}

// The length counts only for a linear disk; with tracks, the sectors' stored bytes decide it. An
// empty header writes nothing, and the data starts at 0.
bool writeInOrder(const DiskTracks& d, const std::string& header, std::uint64_t length, BlockDevice& out) {
    Appender a(out);
    if (!a.add(header) || !a.finish()) return false;
    std::uint64_t done = 0;
    if (d.tracks.empty()) {
        // The whole run in large pieces, straight from the source to the new file.
        const std::uint64_t kept = std::min(d.linearBytes, length);
        // Sized for the longer of the two runs, the copy and the zeros, up to 4 MiB. It is empty
        // only when both are, and then neither loop runs.
        std::string buffer(
            static_cast<std::size_t>(std::min<std::uint64_t>(kLargeWrite, std::max(kept, length - kept))), '\0');
        for (; done < kept; done += buffer.size()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kept - done));
            if (!d.source->read(done, buffer.data(), n) || !out.write(header.size() + done, buffer.data(), n))
                return false;
        }
        // The loop steps by whole buffers and can overshoot: 5 MiB copied through 4 MiB leaves
        // done at 8 MiB, and the zeros would start 3 MiB too late.
        done = kept;
        // What the geometry holds past the source's bytes: zeros.
        std::fill(buffer.begin(), buffer.end(), '\0');
        for (; done < length; done += buffer.size()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
            if (!out.write(header.size() + done, buffer.data(), n)) return false;
        }
        return true;
    }
    Appender sectors(out, header.size());
    std::string data;
    for (const Track& t : d.tracks)
        for (const TrackSector& s : t.sectors) {
            data.resize(s.stored);
            if (!readSector(d, s, data.data()) || !sectors.add(data)) return false;
        }
    return sectors.finish();
}

// Without a NUL in the field, find returns its end and the whole field is kept.
std::string nulEnded(const void* field, std::size_t length) {
    const auto* text = static_cast<const char*>(field);
    return std::string(text, std::find(text, text + length, '\0'));
}

unsigned char mediaOf(std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t cylinders) {
    // The limit is 7680 bytes a track: 8 sectors of 1024 make 8192 and give 0x20, whatever the
    // cylinders. 9 of 512 make 4608, so the cylinders decide: 80 give 0x10, 40 give 0x00.
    if (std::uint64_t{sectorSize} * sectors >= 15 * 512) return 0x20;
    return cylinders <= 42 ? 0x00 : 0x10;
}

}  // namespace vexa::image
