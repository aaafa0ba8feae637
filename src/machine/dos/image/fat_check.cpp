#include "machine/dos/image/fat_check.h"

#include <map>
#include <optional>

#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/fat_table.h"

namespace vexa::image {

namespace {

using Entry = DirectoryEntry;
using Kind = VolumeFault::Kind;

// One check: the clusters that chains hold so far, and the folders met. A
// fault is named once the walk is over; a cluster in two chains by the
// chain that held it first, which a second walk, the same as the first up
// to there, finds.
class Check {
public:
    Check(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::size_t most)
        : boot_(boot), fat_(fat), directories_(directories), most_(most) {}
    VolumeReport run(std::string& buffer);

private:
    struct Folder {
        std::uint32_t first;
        Bytes path;  // "" for the root, "\\SUB" below it
    };
    struct Holder {
        std::size_t folder = 0, entry = 0;  // folder kRootChain: FAT32's root chain
        std::uint32_t first = 0;
    };
    static constexpr std::size_t kRootChain = SIZE_MAX;
    // A fault as it was met: whose, where, and what the chain held.
    struct Met {
        Kind kind;
        Holder me;
        std::uint32_t cluster = 0;
        std::uint64_t size = 0;
        std::size_t steps = 0;
    };

    // The holder's path, as the user knows it.
    Bytes name(const Holder& h);
    // Whether the chain from `first` passes through `c` in its first `steps` clusters.
    bool passes(std::uint32_t first, std::uint32_t c, std::size_t steps);
    // The chain of `me` followed, its clusters marked held: its fault, if any.
    std::optional<Met> follow(const Holder& me, bool folder, std::uint64_t size);
    // The tree from the root, a folder at a time into `folders`; a folder is
    // read only when its own chain is sound, so that a folder reached twice
    // is a cluster in two chains and the walk ends.
    void walk(std::vector<Folder>& folders, std::string& buffer);
    void record(const Met& m);
    bool enough() const { return naming_ ? unnamed_ == 0 : faults_.size() >= most_; }
    VolumeFault named(const Met& m);

    const BootRecord& boot_;
    Fat& fat_;
    DirectoryCache& directories_;
    const std::size_t most_;  // faults to find before the check ends
    std::vector<Folder> folders_;
    ClusterSet held_;
    std::vector<Met> faults_;
    std::vector<Holder> long_;  // files whose chain is longer than their size needs
    // The second walk's: the first holder of each cluster met in two chains.
    bool naming_ = false;
    std::map<std::uint32_t, std::optional<Holder>> owners_;
    std::size_t unnamed_ = 0;
};

Bytes Check::name(const Holder& h) {
    if (h.folder == kRootChain) return Bytes("the root folder");
    const Folder& f = folders_[h.folder];
    return f.path + "\\" + directories_.entryOf(fat_, f.first, h.entry).displayName();
}

bool Check::passes(std::uint32_t first, std::uint32_t c, std::size_t steps) {
    for (std::uint32_t k = first; steps-- > 0 && boot_.valid(k); k = fat_.entry(k))
        if (k == c) return true;
    return false;
}

std::optional<Check::Met> Check::follow(const Holder& me, bool folder, std::uint64_t size) {
    for (std::uint32_t c = me.first, steps = 0;; ++steps) {
        auto fault = [&](Kind k) { return Met{k, me, c, size, steps}; };
        if (!boot_.valid(c)) return fault(Kind::LeavesVolume);
        const std::uint32_t next = fat_.entry(c);
        if (held_.has(c)) return fault(passes(me.first, c, steps) ? Kind::Loop : Kind::TwoChains);
        if (next == 0) return fault(Kind::FreeCluster);
        if (next == fat_.badCluster()) return fault(Kind::BadCluster);
        held_.add(c);
        if (naming_)
            if (auto o = owners_.find(c); o != owners_.end() && !o->second) o->second = me, --unnamed_;
        if (next < fat_.lastLink()) {
            c = next;
            continue;
        }
        if (folder) return std::nullopt;
        const std::uint64_t held = std::uint64_t{steps + 1} * boot_.clusterBytes;
        if (size > held) return Met{Kind::SizePastChain, me, 0, size, steps + 1};
        if (held - size >= boot_.clusterBytes && !naming_) long_.push_back(me);
        return std::nullopt;
    }
}

void Check::record(const Met& m) {
    if (naming_) return;
    faults_.push_back(m);
    if (m.kind == Kind::TwoChains && owners_.emplace(m.cluster, std::nullopt).second) ++unnamed_;
}

void Check::walk(std::vector<Folder>& folders, std::string& buffer) {
    folders.assign(1, {0, {}});
    held_ = ClusterSet(boot_.clusters + 2);
    // FAT32's root is a chain like any other, held by the volume itself.
    if (boot_.fatBits == 32)
        if (const auto m = follow({kRootChain, 0, boot_.rootCluster}, true, 0)) return record(*m);
    for (std::size_t f = 0; f < folders.size() && !enough(); ++f) {
        const bool read = directories_.scan(fat_, folders[f].first, buffer, [&](std::size_t i, const Entry& e) {
            const std::uint32_t first = firstOf(e, boot_);
            if (!e.live()) return true;
            const Holder me{f, i, first};
            if (first == 0) {
                // A folder would read as the root; a file holds nothing.
                if (e.directory()) record({Kind::NoCluster, me});
                else if (e.size() > 0) record({Kind::SizePastChain, me, 0, e.size(), 0});
            } else if (const auto m = follow(me, e.directory(), e.size())) {
                record(*m);
            } else if (e.directory()) {
                folders.push_back({first, folders[f].path + "\\" + e.displayName()});
            }
            return !enough();
        });
        if (!read) record({Kind::Unreadable, {f, 0, 0}});
    }
}

VolumeFault Check::named(const Met& m) {
    auto number = [](std::uint64_t n) { return std::to_string(n); };
    const Bytes who =
        m.kind == Kind::Unreadable ? (m.me.folder == 0 ? Bytes("\\") : folders_[m.me.folder].path) : name(m.me);
    VolumeFault f{m.kind, m.cluster, {m.me.folder == kRootChain ? Bytes("\\") : who}, {}};
    switch (m.kind) {
    case Kind::TwoChains: {
        const Bytes other = name(*owners_.at(m.cluster));
        f.files.insert(f.files.begin(), other);
        f.text = "cluster " + number(m.cluster) + " is in two chains (" + other + " and " + who + ")";
        break;
    }
    case Kind::LeavesVolume:
        f.text = "the chain of " + who + " leaves the data area (at cluster " + number(m.cluster) + ")";
        break;
    case Kind::FreeCluster:
        f.text = "the chain of " + who + " runs through cluster " + number(m.cluster) + ", which the FAT calls free";
        break;
    case Kind::BadCluster:
        f.text = "the chain of " + who + " runs through cluster " + number(m.cluster) + ", which the FAT marks bad";
        break;
    case Kind::Loop:
        f.text = "the chain of " + who + " runs in a loop (cluster " + number(m.cluster) + " again)";
        break;
    case Kind::NoCluster: f.text = "the folder " + who + " has no cluster of its own"; break;
    case Kind::SizePastChain:
        f.text = m.steps == 0 ? "the file " + who + " has a size (" + number(m.size) + " bytes) but no cluster"
                              : "the size of " + who + " (" + number(m.size) + " bytes) is longer than its chain (" +
                                    number(m.steps) + (m.steps == 1 ? " cluster, " : " clusters, ") +
                                    number(m.steps * boot_.clusterBytes) + " bytes)";
        break;
    case Kind::Unreadable: f.text = "the folder " + who + " cannot be read"; break;
    case Kind::FatsDiffer: break;
    }
    return f;
}

VolumeReport Check::run(std::string& buffer) {
    walk(folders_, buffer);
    if (unnamed_ > 0) {
        std::vector<Folder> again;
        naming_ = true;
        walk(again, buffer);
    }
    VolumeReport r;
    for (const Met& m : faults_) r.faults.push_back(named(m));
    for (const Holder& h : long_) r.longChains.push_back(name(h));
    // Taken but held by no chain: what a write stopped before its commit
    // leaves. Known only where every chain was followed.
    if (faults_.empty() && most_ == SIZE_MAX)
        for (std::uint32_t c = 2; c < boot_.clusters + 2; ++c)
            if (!held_.has(c) && fat_.entry(c) != 0 && fat_.entry(c) != fat_.badCluster()) ++r.lostClusters;
    return r;
}

}  // namespace

std::string checkVolume(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::string& buffer) {
    const VolumeReport r = Check(boot, fat, directories, 1).run(buffer);
    return r.faults.empty() ? std::string() : r.faults.front().text;
}

VolumeReport reportVolume(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::string& buffer) {
    VolumeReport r = Check(boot, fat, directories, SIZE_MAX).run(buffer);
    // Unmirrored FATs are apart by design: only the one in use counts.
    for (std::uint32_t copy = 1; boot.mirrored && copy < boot.fats; ++copy)
        if (const auto at = fat.firstDifference(static_cast<int>(copy), buffer))
            r.faults.insert(r.faults.begin() + (copy - 1),
                            {Kind::FatsDiffer,
                             *at,
                             {},
                             "FAT " + std::to_string(copy + 1) + " differs from FAT 1, first at the entry of cluster " +
                                 std::to_string(*at)});
    return r;
}

}  // namespace vexa::image
