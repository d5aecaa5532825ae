// The faults that a test can inject. The linker's --wrap routes the module's calls to faults.cpp.
#pragma once

#include <map>
#include <semaphore>
#include <string>

struct fault_plan {
  // Set these while no worker runs.
  int allocations_left = -1;  // on the test's thread, before one fails; negative for never
  int signal_under_lock = 0;  // raised on the test's thread once it next holds the engine's lock
  bool no_thread = false;
  bool no_runtime = false;
  bool no_context = false;
  std::string missing_library;
  std::string missing_symbol;
  std::string null_function;  // a library function that is found, but makes nothing

  // Stand-ins for the carried scripts, by file name. They can call:
  //   reached()    to release `reached`
  //   elapse(s)    to move the worker's clock forward by s seconds
  //   heapSize()   to collect garbage and learn how many bytes are left
  //   starve(n)    to fail the worker's next n allocations
  std::map<std::string, std::string> scripts;
};

extern fault_plan faults;
extern std::counting_semaphore<> reached;
