// What Emacs's thread and the worker share: two queues, one lock and the completion channel.
// Only byte strings pass through here, never a Lisp or a JavaScript value.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "owned.h"

namespace ozun_md {

// Counted from submit until poll, so a caller that never polls cannot pile up results.
inline constexpr std::int32_t max_outstanding = 128;

inline constexpr int no_channel = -1;

struct typeset_result {
  std::int64_t id = 0;
  owned_text json;  // null when not even a failure text could be allocated
  typeset_result* next = nullptr;
};

struct typeset_request {
  std::int64_t id = 0;  // the caller's choice, not necessarily unique
  owned_text kind;
  owned_text source;
  owned_text options;
  std::size_t kind_len = 0;  // the lengths delimit the texts, which may hold NULs
  std::size_t source_len = 0;
  std::size_t options_len = 0;
  std::int32_t timeout_ms = 0;
  std::atomic<bool> cancelled = false;  // set under the lock, read by the worker without it
  owned<typeset_result> result;         // allocated up front, so that answering cannot fail
  typeset_request* next = nullptr;
};

struct typeset_engine {
  // Taken only in engine.cpp, for a few steps at a time, and never while a script runs.
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;  // a request was queued, or `stop` was set

  // Emacs's thread only.
  pthread_t thread = {};
  bool started = false;

  // Written by Emacs's thread; the worker reads it with or without the lock.
  std::atomic<bool> stop = false;

  // Guarded by `mutex`. The queues own their records. `active` belongs to the worker, which is
  // its only writer and may therefore read it without the lock.
  typeset_request* queue_head = nullptr;
  typeset_request* queue_tail = nullptr;
  typeset_request* active = nullptr;
  typeset_result* result_head = nullptr;
  typeset_result* result_tail = nullptr;
  std::int32_t pending = 0;  // queued requests, the active one, and results not yet polled

  // The worker only.
  double deadline_ms = 0;  // on the monotonic clock
  bool timed_out = false;

  // Guarded by `mutex`. Non-blocking, so that it can be written under the lock.
  int channel_fd = no_channel;
};

extern constinit typeset_engine engine;

// For Emacs's thread. None of these waits for the worker.

// Refuses, and frees the request, when `max_outstanding` are outstanding.
[[nodiscard]] bool queue_request(owned<typeset_request> request);
// The oldest finished result, or null.
owned<typeset_result> take_result();
// Only marks them: each still ends as one result, in its turn.
void cancel_requests(std::int64_t id);
// Takes ownership of `fd`, which may be `no_channel`, and closes the earlier descriptor.
void replace_channel(int fd);
void ask_worker_to_stop();
// Frees all queued requests and unpolled results. The worker must have been joined.
void discard_work();

// For the worker.

// Waits for the oldest request and makes it the active one. Null once a stop is asked for.
owned<typeset_request> take_request();
// Queues `json` as the result of the active request, and wakes Emacs.
void hand_over(owned<typeset_request> request, owned_text json);

}  // namespace ozun_md
