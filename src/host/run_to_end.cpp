// Apart from run.cpp, which builds drives on host folders and files: the
// browser's build runs the program through this alone.
#include <new>

#include "flow/startup.h"
#include "host/run.h"
#include "machine/machine.h"
#include "machine/program_end.h"

namespace vexa {

int runToEnd(Machine& machine, std::ostream& err) {
    try {
        startup(machine);
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const InternalFault& fault) {
        err << "vexa: internal fault: " << fault.what() << "\n";
        return kInternalFaultStatus;
    } catch (const std::bad_alloc&) {
        // Unwound out of the program, whatever asked for the memory: what
        // it held is freed, so the report can be written.
        return machine.memoryShortage();
    }
    return 0;
}

}  // namespace vexa
