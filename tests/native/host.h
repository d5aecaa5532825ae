// A stand-in for Emacs, for the faults that the real one cannot be made to show.
#pragma once

#include <emacs-module.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults.h"

// Every Lisp value is a text here: a symbol's name, a string, or the digits of a number.
// The last of a list stands for the list.
using lisp_value = std::string;

// Calls emacs_module_init with records of the given sizes.
int load_module(std::ptrdiff_t runtime_size = sizeof(emacs_runtime),
                std::ptrdiff_t env_size = sizeof(emacs_env_28));

bool is_bound(const std::string& function);

// Calls `ozun-md--native-<name>`. Gives what it returns, or "error: " and the message it signals.
// The "process" of a channel is the descriptor that open_channel is to answer.
lisp_value native(const std::string& name, std::vector<lisp_value> arguments = {});

std::string failure_json(const std::string& code, const std::string& message);

// A loaded module with a channel attached. Its render entry evaluates SOURCE as JavaScript, and
// its other scripts are empty, unless the test changes `faults.scripts`.
class loaded_module : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shuts the worker down, attaches a new channel and goes back to the default faults.
  void reset();

  lisp_value submit(const std::string& source, const std::string& kind = "mermaid", int id = 1);
  // Waits for the next wake-up and polls.
  std::string next_result();
  std::string render(const std::string& source, const std::string& kind = "mermaid");

  int pipe_reader = -1;
};
