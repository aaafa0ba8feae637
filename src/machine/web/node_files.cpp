#include "machine/web/node_files.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "machine/dos/dos_failures.h"

// The bodies are JavaScript, which clang-format would break.
// clang-format off

// Each gives 0 or the errno that node's failure stands for. Node's answers
// are written as text into `out` where they are more than a number.

// "DEVICE INODE SIZE MTIME_NS CTIME_NS MODE UID GID MAJOR:MINOR:INODE" of
// the file `path` names.
EM_JS(int, vexa_node_stat, (const char* path, char* out, int size), {
    const errno = function(e) { return (typeof ERRNO_CODES !== "undefined" && ERRNO_CODES[e.code]) || 29; };
    try {
        const st = require("fs").statSync(UTF8ToString(path), {bigint : true});
        const big = BigInt;
        const major = ((st.dev >> big(8)) & big(4095)) | ((st.dev >> big(32)) & ~big(4095));
        const minor = (st.dev & big(255)) | ((st.dev >> big(12)) & ~big(255));
        const hex = function(n) { return n.toString(16).padStart(2, "0"); };
        stringToUTF8([ st.dev, st.ino, st.size, st.mtimeNs, st.ctimeNs, st.mode, st.uid, st.gid,
                       hex(major) + ":" + hex(minor) + ":" + st.ino ].join(" "), out, size);
        return 0;
    } catch (e) {
        return errno(e);
    }
});

// Whether this process may write the file `path` names.
EM_JS(int, vexa_node_access, (const char* path), {
    try {
        const fs = require("fs");
        fs.accessSync(UTF8ToString(path), fs.constants.W_OK);
        return 0;
    } catch (e) {
        return (typeof ERRNO_CODES !== "undefined" && ERRNO_CODES[e.code]) || 29;
    }
});

// 1 when /proc/locks holds a lock of any kind (flock, POSIX, open file
// description) on the file that `key` names, by any process: node takes
// none itself.
EM_JS(int, vexa_node_locked, (const char* key), {
    let locks;
    try {
        locks = require("fs").readFileSync("/proc/locks", "latin1");
    } catch (e) {
        return 0;
    }
    const wanted = UTF8ToString(key);
    return locks.split("\n").some(function(line) { return line.split(" ").indexOf(wanted) >= 0; }) ? 1 : 0;
});

// The file a path names, its links followed, into `out`: the path itself
// where it is no link and its folders cannot all be looked into.
EM_JS(int, vexa_node_realpath, (const char* path, char* out, int size), {
    const fs = require("fs");
    const given = UTF8ToString(path);
    try {
        stringToUTF8(fs.realpathSync(given), out, size);
        return 0;
    } catch (e) {
        try {
            if (!fs.lstatSync(given).isSymbolicLink()) {
                stringToUTF8(require("path").resolve(given), out, size);
                return 0;
            }
        } catch (again) {
        }
        return (typeof ERRNO_CODES !== "undefined" && ERRNO_CODES[e.code]) || 29;
    }
});

// `size` bytes at `data` in a new file of folder `dir`, its name made
// exclusively from `base` (never through a link: O_EXCL), given `mode`,
// `uid` and `gid` as far as the process may, flushed and closed; the name
// into `out`. Nothing of it is left when it fails.
EM_JS(int, vexa_node_write_beside,
      (const char* dir, const char* base, const void* data, unsigned size, int mode, int uid, int gid, char* out,
       int outSize),
      {
          const fs = require("fs");
          const path = require("path");
          const errno = function(e) { return (typeof ERRNO_CODES !== "undefined" && ERRNO_CODES[e.code]) || 29; };
          const folder = UTF8ToString(dir);
          let name = "";
          let fd = -1;
          for (let attempt = 0; fd < 0; attempt++) {
              name = path.join(folder, "." + UTF8ToString(base) + ".vexa-node-" + process.pid + "-" +
                                           require("crypto").randomBytes(6).toString("hex") + ".tmp");
              try {
                  fd = fs.openSync(name, "wx", 384);
              } catch (e) {
                  if (e.code !== "EEXIST" || attempt > 100) return errno(e);
              }
          }
          try {
              const bytes = Buffer.from(HEAPU8.buffer, data, size >>> 0);
              for (let done = 0; done < bytes.length;) done += fs.writeSync(fd, bytes, done, bytes.length - done);
              try {
                  fs.fchownSync(fd, uid >>> 0, gid >>> 0);
              } catch (e) {
                  try {
                      fs.fchownSync(fd, -1, gid >>> 0);
                  } catch (again) {
                  }
              }
              fs.fchmodSync(fd, mode & 4095);
              fs.fsyncSync(fd);
              fs.closeSync(fd);
              fd = -1;
          } catch (e) {
              if (fd >= 0) fs.closeSync(fd);
              fs.rmSync(name, {force : true});
              return errno(e);
          }
          stringToUTF8(name, out, outSize);
          return 0;
      });

// `from` renamed over `to`, then their folder flushed, so that the rename
// is on the disk too; `from` removed when the rename fails.
EM_JS(int, vexa_node_rename, (const char* from, const char* to), {
    const fs = require("fs");
    const source = UTF8ToString(from);
    try {
        fs.renameSync(source, UTF8ToString(to));
    } catch (e) {
        fs.rmSync(source, {force : true});
        return (typeof ERRNO_CODES !== "undefined" && ERRNO_CODES[e.code]) || 29;
    }
    try {
        const folder = fs.openSync(require("path").dirname(source), "r");
        fs.fsyncSync(folder);
        fs.closeSync(folder);
    } catch (e) {
    }
    return 0;
});

// The file beside, removed.
EM_JS(void, vexa_node_remove, (const char* path), {
    try {
        require("fs").rmSync(UTF8ToString(path), {force : true});
    } catch (e) {
    }
});

// clang-format on

namespace vexa::node {

bool stampOf(const std::string& path, FileStamp& stamp, std::string& error) {
    char text[512] = {};
    if (const int e = vexa_node_stat(path.c_str(), text, sizeof text); e != 0) {
        error = std::strerror(e);
        return false;
    }
    std::istringstream fields(text);
    fields >> stamp.device >> stamp.inode >> stamp.size >> stamp.modified >> stamp.changed >> stamp.mode >>
        stamp.owner >> stamp.group >> stamp.lockKey;
    if (!fields) {
        error = "node's answer could not be read";
        return false;
    }
    return true;
}

std::string whyUnwritable(const std::string& path, const FileStamp& stamp) {
    if ((stamp.mode & 0222) == 0) return "the image file has no write permission";
    if (const int e = vexa_node_access(path.c_str()); e != 0)
        return e == EROFS ? "the image file is on a read-only file system"
                          : std::string("the image file cannot be written (") + std::strerror(e) + ")";
    if (vexa_node_locked(stamp.lockKey.c_str())) return "the image is locked by another process";
    return {};
}

WriteBack writeBack(const std::string& path, const FileStamp& read, const std::uint8_t* data, std::size_t size,
                    std::string& error) {
    // The file as it stands now must be the one read, unchanged: else the
    // bytes held would undo what another program wrote.
    auto stillAsRead = [&]() {
        FileStamp now;
        if (!stampOf(path, now, error)) return WriteBack::kFailed;
        if (now != read) return WriteBack::kChanged;
        error = whyUnwritable(path, now);
        return error.empty() ? WriteBack::kWritten : WriteBack::kFailed;
    };
    if (const WriteBack ready = stillAsRead(); ready != WriteBack::kWritten) return ready;
    char target[4096] = {}, beside[4096] = {};
    if (const int e = vexa_node_realpath(path.c_str(), target, sizeof target); e != 0) {
        error = replacementFailure(ReplaceOutcome::CreationError, e);
        return WriteBack::kFailed;
    }
    const std::string file = target;
    const auto slash = file.rfind('/');
    const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
    if (const int e =
            vexa_node_write_beside(folder.c_str(), file.substr(slash + 1).c_str(), data, static_cast<unsigned>(size),
                                   static_cast<int>(read.mode), static_cast<int>(read.owner),
                                   static_cast<int>(read.group), beside, sizeof beside);
        e != 0) {
        error = replacementFailure(e == ENOSPC ? ReplaceOutcome::DiskFull : ReplaceOutcome::CreationError, e);
        return WriteBack::kFailed;
    }
    // Once more at the last moment: writing the bytes beside took its time.
    if (const WriteBack ready = stillAsRead(); ready != WriteBack::kWritten) {
        vexa_node_remove(beside);
        return ready;
    }
    if (const int e = vexa_node_rename(beside, file.c_str()); e != 0) {
        error = replacementFailure(ReplaceOutcome::CreationError, e);
        return WriteBack::kFailed;
    }
    return WriteBack::kWritten;
}

}  // namespace vexa::node
