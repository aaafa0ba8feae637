// The image tool's commands that write: a file out to the host, a host file
// in, a folder made, a file or folder removed or renamed, a new image. Each
// takes the tool's words, the command's own first, and gives 0 or throws
// ToolFailure.
#pragma once

#include <string>
#include <vector>

namespace vexa {

// get IMAGE[@N] PATH HOSTFILE: exactly HOSTFILE written, replaced atomically.
int getFile(const std::vector<std::string>& words);
// put HOSTFILE IMAGE[@N] PATH: into a folder under its own name where PATH
// ends in a backslash or names one.
int putFile(const std::vector<std::string>& words);
// mkdir IMAGE[@N] PATH.
int makeFolder(const std::vector<std::string>& words);
// rm IMAGE[@N] PATH: a file; rmdir IMAGE[@N] PATH: an empty folder.
int removeEntry(const std::vector<std::string>& words);
// ren IMAGE[@N] PATH NEWNAME: inside its folder.
int renameEntry(const std::vector<std::string>& words);
// new fdi|hdi FILE [SIZE]: refused when FILE is there.
int newImage(const std::vector<std::string>& words);

}  // namespace vexa
