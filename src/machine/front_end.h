// What drives the machine from outside: the input half (pointer, buttons,
// keys, the end of the run) and the picture half (showing what the machine
// holds). The headless front end reads an input script and writes dumps; the
// window front end talks to SDL.
#pragma once

namespace vexa {

class Machine;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The program read the mouse: bring the machine's input up to date.
    // May end the run by throwing ProgramEnd.
    virtual void poll(Machine& machine) = 0;
    // One pass of a counting loop went by (the program is busy, not polling).
    virtual void pass(Machine& machine) = 0;
    // The bell sounded.
    virtual void bell(Machine& machine) = 0;
};

}  // namespace vexa
