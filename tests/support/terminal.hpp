// Runs a built program the way it meets a person at a console: its standard input
// and output are a pseudo-terminal, and keys are typed into it one at a time, each
// once the program has shown what it waits at.
#pragma once

#include <string>
#include <vector>

#include "program.hpp"

namespace zvtest {

struct TerminalStep {
  std::string wait_for;  // typed once this text has appeared since the previous step
  std::string keys;      // the bytes typed, without an Enter unless given
};

struct TerminalResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  bool timed_out = false;
  std::string screen;  // all the program wrote to the terminal, byte for byte
  std::string err;     // standard error, which goes to a file
  bool steps_done = false;      // every step's text appeared and its keys were typed
  bool left_line_mode = false;  // echo and line editing were on again after the run
};

// Runs `name` (a program of the toolkit) in a terminal; options.args, .cwd and
// .timeout_seconds are used. Linux only: there is no terminal to give a Windows
// build under Wine.
TerminalResult run_in_terminal(const std::string& name, const RunOptions& options,
                               const std::vector<TerminalStep>& steps);

}  // namespace zvtest
