#include "engine.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace ozun_md {

constinit typeset_engine engine;
static_assert(std::is_trivially_destructible_v<typeset_engine>, "the exit hook still needs it");

namespace {

// Emacs exits from inside the handlers of these signals, and the exit hook takes the lock: on a
// thread that already held it, it would wait for ever. They are put off until the lock is free.
sigset_t hold_back_exit_signals() {
  sigset_t signals, earlier_mask;
  sigemptyset(&signals);
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, &earlier_mask);
  return earlier_mask;
}

struct engine_lock {
  const sigset_t earlier_mask = hold_back_exit_signals();

  engine_lock() { pthread_mutex_lock(&engine.mutex); }
  ~engine_lock() {
    pthread_mutex_unlock(&engine.mutex);
    pthread_sigmask(SIG_SETMASK, &earlier_mask, nullptr);
  }
  engine_lock(const engine_lock&) = delete;
  engine_lock& operator=(const engine_lock&) = delete;
};

template <typename Record>
void push(Record*& head, Record*& tail, owned<Record> record) {
  Record*& link = tail ? tail->next : head;
  link = record.release();
  tail = link;
}

template <typename Record>
owned<Record> pop(Record*& head, Record*& tail) {
  owned<Record> record(head);
  if (record) head = std::exchange(record->next, nullptr);
  if (!head) tail = nullptr;
  return record;
}

}  // namespace

bool queue_request(owned<typeset_request> request) {
  const engine_lock lock;
  if (engine.pending >= max_outstanding) return false;
  ++engine.pending;
  push(engine.queue_head, engine.queue_tail, std::move(request));
  pthread_cond_signal(&engine.cond);
  return true;
}

owned<typeset_result> take_result() {
  const engine_lock lock;
  auto result = pop(engine.result_head, engine.result_tail);
  if (result) --engine.pending;
  return result;
}

void cancel_requests(std::int64_t id) {
  const engine_lock lock;
  if (engine.active && engine.active->id == id) engine.active->cancelled = true;
  for (typeset_request* request = engine.queue_head; request; request = request->next) {
    if (request->id == id) request->cancelled = true;
  }
}

void replace_channel(int fd) {
  const engine_lock lock;
  if (engine.channel_fd != no_channel) close(engine.channel_fd);
  engine.channel_fd = fd;
}

void ask_worker_to_stop() {
  // The worker tests the flag under the lock before it waits: it sees the flag or gets the signal.
  engine.stop = true;
  const engine_lock lock;
  pthread_cond_signal(&engine.cond);
}

void discard_work() {
  while (engine.queue_head) pop(engine.queue_head, engine.queue_tail);
  while (engine.result_head) pop(engine.result_head, engine.result_tail);
  engine.pending = 0;
}

owned<typeset_request> take_request() {
  const engine_lock lock;
  while (!engine.queue_head && !engine.stop) pthread_cond_wait(&engine.cond, &engine.mutex);
  if (engine.stop) return nullptr;
  engine.active = engine.queue_head;
  return pop(engine.queue_head, engine.queue_tail);
}

void hand_over(owned<typeset_request> request, owned_text json) {
  auto result = std::move(request->result);
  result->id = request->id;
  result->json = std::move(json);

  const engine_lock lock;
  engine.active = nullptr;
  push(engine.result_head, engine.result_tail, std::move(result));
  // Written under the lock, so the byte can never reach a descriptor that was just closed.
  // It may be lost: a full pipe already holds a wake-up, and a broken one has nobody to wake.
  if (engine.channel_fd != no_channel) {
    [[maybe_unused]] const ssize_t written = write(engine.channel_fd, ".", 1);
  }
}

}  // namespace ozun_md
