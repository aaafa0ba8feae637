/*
 * Compares DOS names, splits paths into them and converts them to and from the 11-byte directory
 * form, with the packing of directory dates beside it. The scans go byte by byte and step over a
 * two-byte character whole, because its second byte can have the value of a letter or a backslash.
 * Text is folded and checked on the way into a directory form; a stored form is only folded or
 * trimmed, not checked again. The functions share no state and can be called in any order.
 */
#include "machine/dos/dos_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sjis_text.h"

namespace vexa {

namespace {

// In a FAT directory a first byte 0xE5 marks a deleted entry, so a name that really starts with
// that Shift-JIS lead byte has to be stored with another value.
constexpr unsigned char kDeletedFirst = 0xE5, kDeletedFirstWritten = 0x05;

}  // namespace

Bytes dosFoldCase(const Bytes& name) {
    Bytes out = name;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (isTwoByteAt(out, i)) {
            // The bytes 83 61 stay as they are; upper-casing the 61 as if it were `a` would make
            // another character.
            ++i;
        } else {
            out[i] = upperAscii(out[i]);
        }
    }
    return out;
}

bool dosFoldsTo(const Bytes& name, const Bytes& folded) {
    // Folding keeps the length, so differing sizes settle it, and the indexing of `folded` below
    // stays in range. `folded` must already be folded: a lower-case ASCII letter in it matches
    // nothing.
    if (name.size() != folded.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isTwoByteAt(name, i)) {
            if (name[i] != folded[i] || name[i + 1] != folded[i + 1]) return false;
            ++i;
            continue;
        }
        if (upperAscii(name[i]) != folded[i]) return false;
    }
    return true;
}

std::vector<Bytes> dosPathNames(const Bytes& path) {
    // Starting with one empty name means that an empty path gives one empty name and `\A\B` gives
    // three, the first empty. Callers have to skip the empty ones.
    std::vector<Bytes> names(1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isTwoByteAt(path, i)) {
            names.back() += path.substr(i++, 2);
        } else if (path[i] == '\\' || path[i] == '/') {
            names.emplace_back();
        } else {
            names.back() += path[i];
        }
    }
    // For a name of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole name
    // is erased.
    for (Bytes& name : names) name.erase(name.find_last_not_of(' ') + 1);
    return names;
}

std::optional<ShortName> shortName(const Bytes& given) {
    Bytes name = given;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    ShortName out;
    out.fill(' ');
    int field = 0, used = 0;  // field 0: name (8), field 1: extension (3)
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        const int limit = field == 0 ? 8 : 3, base = field == 0 ? 0 : 8;
        if (b == '.') {
            // A second dot or a dot with no name before it is refused, while "FOO." passes and
            // gets the same form as "FOO".
            if (field == 1 || used == 0) return std::nullopt;
            field = 1;
            used = 0;
            continue;
        }
        if (isTwoByteAt(name, i)) {
            // A two-byte character must fit whole in its field: with 7 of 8 bytes used it is
            // refused, not cut in half.
            if (used + 2 > limit) return std::nullopt;
            out[base + used++] = name[i];
            out[base + used++] = name[++i];
            continue;
        }
        // Control bytes are tested first because strchr would also find a NUL, as the end of the
        // list. A blank inside the name passes here; newNameFault refuses it separately.
        if (b < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", b) != nullptr || used + 1 > limit) return std::nullopt;
        out[base + used++] = upperAscii(name[i]);
    }
    // Catches an empty name as well as one that starts with a blank.
    if (out[0] == ' ') return std::nullopt;
    if (static_cast<unsigned char>(out[0]) == kDeletedFirst) out[0] = static_cast<char>(kDeletedFirstWritten);
    return out;
}

ShortName foldShortName(const unsigned char* form) {
    ShortName n;
    std::memcpy(n.data(), form, n.size());
    // This has to come before the folding: 0xE5 is a lead byte and 0x05 is not, so otherwise the
    // second byte could be upper-cased as a letter.
    if (static_cast<unsigned char>(n[0]) == kDeletedFirstWritten) n[0] = static_cast<char>(kDeletedFirst);
    for (auto [from, to] : {std::pair{0, 8}, std::pair{8, 11}}) {
        for (int i = from; i < to; ++i) {
            // The bound is the field's end, so a stray lead byte at index 7 does not shield the
            // first byte of the extension from folding.
            if (isLeadByte(static_cast<unsigned char>(n[i])) && i + 1 < to) {
                ++i;
                continue;
            }
            n[i] = upperAscii(n[i]);
        }
    }
    return n;
}

Bytes shortNameText(const unsigned char* form) {
    Bytes base(reinterpret_cast<const char*>(form), 8), ext(reinterpret_cast<const char*>(form + 8), 3);
    if (static_cast<unsigned char>(base[0]) == kDeletedFirstWritten) base[0] = static_cast<char>(kDeletedFirst);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

bool isDeviceName(const Bytes& name) {
    // Only the part before the first dot counts, less its trailing blanks: "con .txt" is cut to
    // "con" and matches CON.
    Bytes stem = name.substr(0, name.find('.'));
    stem.erase(stem.find_last_not_of(' ') + 1);
    stem = dosFoldCase(stem);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"})
        if (stem == device) return true;
    // COM1 to COM9, LPT1 to LPT9.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

std::string newNameFault(const Bytes& given) {
    Bytes name = given;
    name.erase(name.find_last_not_of(' ') + 1);
    // Asked before the 8.3 check, which a name such as CON would pass.
    if (isDeviceName(name)) return "DOS keeps that name for a device";
    // COPY takes a blank for the end of a name, so nothing could name it.
    if (name.find(' ') != Bytes::npos || name.find('\t') != Bytes::npos) return "a DOS name holds no blank";
    if (!shortName(name)) return "it is no 8.3 DOS name (up to 8 characters, a dot and up to 3)";
    return {};
}

DosStamp dosStamp(const std::tm& local) {
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // tm_mon counts from 0 and the stamp's month from 1. For 2024-03-15 13:45:31 the date is 44 <<
    // 9 | 3 << 5 | 15 = 0x586F and the time 0x6DAF, which reads back as 13:45:30, since odd
    // seconds are lost.
    return {static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday),
            static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2)};
}

std::string dosStampText(DosStamp stamp) {
    char text[32];
    // A stamp of zero comes out as "1980-00-00 00:00:00".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (stamp.date >> 9), (stamp.date >> 5) & 15,
                  stamp.date & 31, stamp.time >> 11, (stamp.time >> 5) & 63, (stamp.time & 31) * 2);
    return text;
}

}  // namespace vexa
