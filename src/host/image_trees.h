// The image tool's commands on whole trees: `ls -R`, `get -r` and `put -r`.
// A copy is planned whole before its first write (every name converted,
// every clash found), then done folder by folder, the files of a folder
// put in together, each crash-safely.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "machine/dos/drive.h"

namespace vexa {

class HostFolder;

// The folder at `top` and every folder below it, each folder's path on a
// line of its own before its entries; a folder whose clusters were listed
// already (one that loops back) is named and not entered.
void listTree(Drive& drive, const DrivePath& top, std::ostream& out);

// get -r IMAGE[@N] PATH HOSTPATH, and put -r HOSTPATH IMAGE[@N] PATH: each
// takes the tool's words, the command's own first and "-r" taken out, and
// gives 0 or throws ToolFailure.
int getTree(const std::vector<std::string>& words);
int putTree(const std::vector<std::string>& words);

// The copies themselves, between a drive and a host folder already open;
// `place` says the drive's host folder or image in the lines. Throw
// ToolFailure, having written nothing when the plan refuses.
void copyTreeOut(Drive& drive, const DrivePath& from, const HostFolder& to, const std::string& place);
void copyTreeIn(const HostFolder& from, Drive& drive, const DrivePath& to, const std::string& place);

}  // namespace vexa
