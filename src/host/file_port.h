// A port whose host files are the standard library's: paths through
// std::filesystem, the trace a file. The native program and the node build
// share it; each opens its drives its own way.
#pragma once

#include "host/port.h"

namespace vexa {

class FilePort : public Port {
public:
    PathKind kind(const std::string& path) const override;
    std::string fullName(const std::string& path) const override;
    std::string currentFolder() const override;
    std::unique_ptr<std::ostream> createTrace(const std::string& path, std::string& error) override;
};

}  // namespace vexa
