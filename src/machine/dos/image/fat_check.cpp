#include "machine/dos/image/fat_check.h"

#include <cstdint>
#include <vector>

#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/fat_table.h"

namespace vexa::image {

namespace {

using Entry = DirectoryEntry;

// One check: the clusters that chains hold so far, and the folders met. A
// fault is named by finding, once it is met, the chain that held its
// cluster first.
class Check {
public:
    Check(const BootRecord& boot, Fat& fat, DirectoryCache& directories)
        : boot_(boot), fat_(fat), directories_(directories), held_(boot.clusters + 2) {}
    std::string run(std::string& buffer);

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

    // The holder's path, as the user knows it.
    Bytes name(const Holder& h);
    // Whether the chain from `first` passes through `c` in its first `steps` clusters.
    bool passes(std::uint32_t first, std::uint32_t c, std::size_t steps);
    // The holder, before `me`, whose chain passes through `c`.
    Holder holderOf(std::uint32_t c, const Holder& me);
    // What is wrong with the chain of `me`, its clusters marked held.
    std::string follow(const Holder& me);

    const BootRecord& boot_;
    Fat& fat_;
    DirectoryCache& directories_;
    std::vector<Folder> folders_ = {{0, {}}};
    std::vector<bool> held_;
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

Check::Holder Check::holderOf(std::uint32_t c, const Holder& me) {
    // The chains before `me` are sound, so each is followed to its end.
    Holder found;
    std::string buffer;
    auto holds = [&](std::uint32_t first) { return passes(first, c, boot_.clusters + 2); };
    if (boot_.fatBits == 32 && holds(boot_.rootCluster)) return Holder{kRootChain, 0, boot_.rootCluster};
    bool done = false;
    for (std::size_t f = 0; f < folders_.size() && !done; ++f)
        directories_.scan(fat_, folders_[f].first, buffer, [&](std::size_t i, const Entry& e) {
            if (f == me.folder && i == me.entry) return !(done = true);
            if (!e.live() || !holds(firstOf(e, boot_))) return true;
            found = {f, i, firstOf(e, boot_)};
            return !(done = true);
        });
    return found;
}

std::string Check::follow(const Holder& me) {
    auto number = [](std::uint32_t n) { return std::to_string(n); };
    auto who = [&] { return name(me); };
    std::size_t steps = 0;
    for (std::uint32_t c = me.first;; ++steps) {
        if (!boot_.valid(c)) return "the chain of " + who() + " leaves the data area (at cluster " + number(c) + ")";
        const std::uint32_t next = fat_.entry(c);
        if (held_[c] && passes(me.first, c, steps))
            return "the chain of " + who() + " runs in a loop (cluster " + number(c) + " again)";
        if (held_[c])
            return "cluster " + number(c) + " is in two chains (" + name(holderOf(c, me)) + " and " + who() + ")";
        if (next == 0)
            return "the chain of " + who() + " runs through cluster " + number(c) + ", which the FAT calls free";
        if (next == fat_.badCluster())
            return "the chain of " + who() + " runs through cluster " + number(c) + ", which the FAT marks bad";
        held_[c] = true;
        if (next >= fat_.lastLink()) return {};
        c = next;
    }
}

std::string Check::run(std::string& buffer) {
    // FAT32's root is a chain like any other, held by the volume itself.
    if (boot_.fatBits == 32)
        if (std::string why = follow({kRootChain, 0, boot_.rootCluster}); !why.empty()) return why;
    // The tree from the root, a folder at a time; a folder reached twice is
    // a cluster in two chains, so the walk ends.
    std::string why;
    for (std::size_t f = 0; f < folders_.size() && why.empty(); ++f) {
        const bool read = directories_.scan(fat_, folders_[f].first, buffer, [&](std::size_t i, const Entry& e) {
            const std::uint32_t first = firstOf(e, boot_);
            if (!e.live() || (first == 0 && !e.directory())) return true;
            const Holder me{f, i, first};
            if (e.directory() && first == 0) why = "the folder " + name(me) + " has no cluster of its own";
            else why = follow(me);
            if (why.empty() && e.directory()) folders_.push_back({first, folders_[f].path + "\\" + e.displayName()});
            return why.empty();
        });
        if (!read) return "the folder " + (f == 0 ? Bytes("\\") : folders_[f].path) + " cannot be read";
    }
    return why;
}

}  // namespace

std::string checkVolume(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::string& buffer) {
    return Check(boot, fat, directories).run(buffer);
}

}  // namespace vexa::image
