/*
 * Checks the JSON text of a failure: its escapes and its full length.
 */
#include "failure.h"

#include "host.h"

TEST(failure, escapes_its_message) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"\"\\\n\t\x1b\x7f/é", "\\\"\\\\\\u000a\\u0009\\u001b\x7f/é"},
  };
  for (const auto& [message, written] : cases) {
    EXPECT_EQ(ozun_md::failure("engine", message).get(), failure_json("engine", written));
  }
}

TEST(failure, has_room_for_a_message_of_nothing_but_escapes) {
  const std::string message(1000, '\x01');
  // The frame takes 45 bytes, the code 6, and each of the 1000 characters becomes six.
  EXPECT_EQ(std::string(ozun_md::failure("engine", message.c_str()).get()).size(), 45 + 6 + 6000);
}
