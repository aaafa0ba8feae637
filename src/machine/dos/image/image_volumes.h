// Every volume of an image at one opening, for the listings of the image
// tool and the page: a hard disk's partitions, a D88 file's disks or a
// floppy's one volume, each volume as IMAGE@N opens it, or what is wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"
#include "platform.h"

namespace vexa::image {

class ImageDrive;

// A partition of a hard disk's table, or a disk of a D88 file of several:
// a row of the listing, whether or not it holds a volume.
struct ImageSlot {
    int slot = 0;                         // its place in the table, or the disk's number
    std::optional<std::uint8_t> system;   // a partition's system id; none for a disk
    std::string kind;                     // "FAT16", "system id 0x10", "2HD floppy", ...
    std::optional<std::uint64_t> offset;  // its first byte in the image file, where one stands for it
    std::uint64_t size = 0;               // its bytes
    Bytes name;                           // the table's or the header's, Shift-JIS, without its padding
};

// The volume of IMAGE@`number`: its drive, or what opening it says.
struct ImageVolume {
    ImageVolume();
    ImageVolume(ImageVolume&&) noexcept;
    ImageVolume& operator=(ImageVolume&&) noexcept;
    ~ImageVolume();

    int number = 0;
    std::unique_ptr<ImageDrive> drive;  // nullptr when refused
    std::string error;
};

struct ImageVolumes {
    std::string format;       // the container's ("HDI", "D88", ...); empty when the file is none
    bool floppy = false;      // a floppy's volume, or a D88 file's disks, rather than a hard disk's partitions
    bool bareVolume = false;  // the file is the one volume itself
    unsigned disks = 1;       // more in a D88 file of several, whose slots are its disks
    // A hard disk's partitions in table order (as IMAGE alone reads the
    // table), or a D88 file's disks; none for a floppy of one disk.
    std::vector<ImageSlot> slots;
    // Each N that IMAGE@N may name, from 1: a hard disk's FAT partitions, a
    // D88 file's disks, a floppy's one volume.
    std::vector<ImageVolume> volumes;
    // What opening IMAGE alone says when it fails; empty when it opens.
    std::string refusal;
};

// Every volume of the image on `file`, whose container is opened once (in a
// D88 file of several disks, once a disk); the drives share `file`.
ImageVolumes volumesOf(std::unique_ptr<BlockDevice> file);

// The same, each volume handed to `each` as soon as it is opened and its
// drive closed after it, so that the listing holds one drive at a time
// however many disks the file holds (none is left in `volumes`).
ImageVolumes volumesOf(std::unique_ptr<BlockDevice> file, const std::function<void(ImageVolume&)>& each);

}  // namespace vexa::image
