/*
 * Tests how the module answers when the host, memory, the thread or the channel fails, and that it
 * still works afterwards.
 */
#include <fcntl.h>
#include <unistd.h>

#include "engine.h"
#include "host.h"

using ozun_md::engine;

TEST(loading, refuses_a_host_whose_records_are_too_short) {
  // A runtime record takes 24 bytes with 64-bit pointers, so 23 is one short, and -1 must not pass
  // as a huge unsigned size.
  EXPECT_EQ(load_module(23), 1);
  EXPECT_EQ(load_module(-1), 1);
  EXPECT_EQ(load_module(24, sizeof(emacs_env_27)), 1);
  EXPECT_FALSE(is_bound("ozun-md--native-channel"));

  EXPECT_EQ(load_module(24), 0);
  EXPECT_TRUE(is_bound("ozun-md--native-channel"));
}

using surface = loaded_module;

// That a refusal also frees what it had allocated is for LeakSanitizer to see.
TEST_F(surface, a_submit_without_memory_leaves_nothing_behind) {
  int allocation = 0;
  for (const std::string missing : {"request", "result", "request", "request", "request"}) {
    // The first round fails the first allocation, the next round the second, and so on. The fault
    // is spent once it has fired.
    faults.allocations_left = allocation++;
    EXPECT_EQ(submit("1"), "error: Not enough memory for the typeset " + missing);
    EXPECT_FALSE(engine.started);
    EXPECT_EQ(engine.pending, 0);
  }
  EXPECT_EQ(render("1"), "1");
}

TEST_F(surface, a_submit_without_a_thread_is_refused_and_the_next_tries_again) {
  faults.no_thread = true;
  EXPECT_EQ(submit("1"), "error: Could not start the ozun-md typeset worker thread");
  faults.no_thread = false;
  EXPECT_EQ(render("2"), "2");
}

TEST_F(surface, a_failed_attach_keeps_the_earlier_channel) {
  EXPECT_EQ(native("channel", {"-1"}), "error: Could not open the ozun-md completion channel");

  const int unfit = open("/", O_PATH);  // its flags can be read but not set
  EXPECT_EQ(native("channel", {std::to_string(unfit)}),
            "error: Could not configure the ozun-md completion channel");
  EXPECT_EQ(fcntl(unfit, F_GETFD), -1) << "the descriptor is still open";

  EXPECT_EQ(render("1"), "1");
}

TEST_F(surface, a_full_or_broken_pipe_loses_only_the_wake_up) {
  const auto answers_without_wake_up = [&] {
    submit("1");
    submit("reached(); for (;;);");
    // Requests run in order, so once the second script runs, the first result has been handed
    // over.
    reached.acquire();
    return native("poll") == "1";
  };

  while (write(engine.channel_fd, ".", 1) == 1) continue;
  EXPECT_TRUE(answers_without_wake_up());

  reset();
  // With -1 left behind, the next teardown cannot close a descriptor that has since taken the old
  // number.
  close(std::exchange(pipe_reader, -1));
  EXPECT_TRUE(answers_without_wake_up());
}
