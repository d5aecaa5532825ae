/*
 * Takes the worker thread through start-up, renders, cancels, timeouts, collection and exit. With
 * the default bridge the source of a request runs as JavaScript, so it can move the clock, starve
 * allocations or report that it is running. Tests wait for that report before they cancel or stop
 * a script. Scripts for start-up are set before the first submit after a reset, since that submit
 * starts the worker.
 */
#include <unistd.h>

#include <csignal>

#include "bundles.h"
#include "engine.h"
#include "host.h"

namespace {

using worker = loaded_module;

constexpr char pele[] = "pele.global.js";
constexpr char bridge[] = "bridge.js";
constexpr char mathjax[] = "mathjax-tex-svg.global.js";

// The catch is there to show that an interruption cannot be caught: a script that caught it would
// loop on.
constexpr char endless[] = "reached(); for (;;) try { for (;;); } catch {}";

const std::string cancelled = failure_json("cancelled", "Rendering was cancelled");
const std::string timed_out = failure_json("timeout", "Rendering exceeded its time limit");

std::string engine_failure(const std::string& message) {
  return failure_json("engine", message);
}

TEST_F(worker, answers_every_request_with_its_startup_error) {
  // Start-up runs Pele before the bridge and stops at the first error, so "second" shows only when
  // Pele succeeds. Its budget is 15 s, which elapse(15) uses up. After starve(1) the message
  // cannot be copied, and the fixed text takes its place.
  const std::pair<void (*)(), const char*> cases[] = {
      {[] { faults.no_runtime = true; }, "Could not create the JavaScript runtime"},
      {[] { faults.no_context = true; }, "Could not create the JavaScript runtime"},
      {[] {
         faults.scripts = {{pele, "throw Error('first')"}, {bridge, "throw 'second'"}};
       },
       "Error: first"},
      {[] { faults.scripts[bridge] = "throw 'second'"; }, "second"},
      {[] { faults.scripts[bridge] = "var __ozunMdRender = {}"; },
       "ozun-md render entry point is missing"},
      {[] { faults.scripts[pele] = "elapse(15); for (;;);"; }, "InternalError: interrupted"},
      {[] { faults.scripts[pele] = "starve(1); throw 'lost'"; }, "JavaScript engine failed"},
  };
  for (const auto& [inject, message] : cases) {
    reset();
    inject();
    EXPECT_EQ(render("1"), engine_failure(message));
    // The start-up error is tested before MathJax would be loaded, so both kinds get it.
    EXPECT_EQ(render("1", "math"), engine_failure(message));
  }
}

TEST_F(worker, turns_every_end_of_a_render_into_one_result) {
  // A request may take 60 s, so after elapse(60) the next check ends the script, even inside a
  // regular expression. starve(1) fails the copy of the result, and the worker can still build a
  // memory failure. starve(2) fails that too, which leaves a null result and the shorter text.
  const std::pair<const char*, std::string> cases[] = {
      {"[kind, options.length, 'é😀']", "mermaid,0,é😀"},
      {"throw TypeError('no')", engine_failure("TypeError: no")},
      {"throw { toString() { throw {} } }", engine_failure("JavaScript engine failed")},
      {"({ toString() { throw 'unreadable' } })", engine_failure("unreadable")},
      {"({ toString() { starve(1); throw 'lost' } })", engine_failure("Could not read the result")},
      {"(function f() { f() })()", engine_failure("InternalError: stack overflow")},
      {"elapse(60); for (;;) try { for (;;); } catch {}", timed_out},
      {"elapse(60); /(a+)+b/.test('a'.repeat(99))", timed_out},
      {"throw 'not a timeout'", engine_failure("not a timeout")},
      {"starve(1); 'text'", failure_json("memory", "Not enough memory for the render result")},
      {"starve(2); 'text'", failure_json("memory", "Not enough memory")},
  };
  for (const auto& [source, result] : cases) EXPECT_EQ(render(source), result) << source;
}

TEST_F(worker, ends_a_script_at_the_heap_limit_without_refusing_it_small_blocks) {
  // The ballast takes 250 of the 256 MiB, so a block of 8 MiB is refused with an error that the
  // script can catch.
  render("globalThis.ballast = new ArrayBuffer(250 << 20)");
  EXPECT_EQ(render("try { new ArrayBuffer(8 << 20) } catch (error) { error.message }"),
            "out of memory");
  // Here the interrupt handler ends the script because the heap is exhausted, so the catch does
  // not get to give its text.
  EXPECT_EQ(render("let list; try { for (;;) list = { list } } catch { 'refused' }"),
            engine_failure("InternalError: out of memory"));
  // The loop is long enough for the engine to ask the handler, which would end this script too if
  // the exhausted mark outlived its request.
  EXPECT_EQ(render("for (let i = 0; i < 1e5; i++); 'recovered'"), "recovered");
}

TEST_F(worker, collects_cycles_between_requests) {
  // Reference counts alone would keep the cycle alive, so the weak reference is empty only after
  // the collection that follows a render.
  render("{ const cycle = {}; cycle.self = cycle; globalThis.weak = new WeakRef(cycle) }");
  EXPECT_EQ(render("weak.deref()"), "undefined");
}

TEST_F(worker, cancels_the_active_request_and_every_queued_one_with_its_id) {
  submit(endless, "mermaid", 7);
  submit("'kept'", "mermaid", 8);
  submit("'dropped'", "math", 7);
  reached.acquire();
  native("cancel", {"7"});
  EXPECT_EQ(next_result(), cancelled);
  EXPECT_EQ(next_result(), "kept");
  EXPECT_EQ(next_result(), cancelled);
}

TEST_F(worker, counts_neither_the_queue_nor_the_mathjax_load_against_a_timeout) {
  // The worker's clock moves 14 + 59 + 50 = 123 s, yet no single budget is used up: the load has
  // 15 s and each render 60 s.
  faults.scripts[mathjax] = "elapse(14)";
  submit("elapse(59)");
  submit("elapse(50); for (let i = 0; i < 1e5; i++); 'in time'", "math");
  next_result();
  EXPECT_EQ(next_result(), "in time");
}

TEST_F(worker, loads_mathjax_once_and_only_for_math) {
  faults.scripts[mathjax] = "globalThis.loads = (globalThis.loads ?? 0) + 1";
  for (const char* kind : {"mermaid", "Math", "math ", ""}) {
    EXPECT_EQ(render("globalThis.loads", kind), "undefined");
  }
  EXPECT_EQ(render("loads", "math"), "1");
  EXPECT_EQ(render("loads", "math"), "1");
}

TEST_F(worker, remembers_a_failed_mathjax_load_until_a_shutdown) {
  const std::pair<std::string, const char*> cases[] = {
      {"throw Error('broken')", "Error: broken"},
      {"elapse(15); for (;;);", "InternalError: interrupted"},
  };
  for (const auto& [fault, message] : cases) {
    // The script fails only once in a context, so a second attempt would succeed, and the repeated
    // error proves that none was made.
    faults.scripts[mathjax] = "if (!globalThis.tried) { globalThis.tried = true; " + fault + " }";
    EXPECT_EQ(render("1", "math"), engine_failure(message));
    EXPECT_EQ(render("1", "math"), engine_failure(message));
    EXPECT_EQ(render("1"), "1");
    reset();
    EXPECT_EQ(render("1", "math"), "1");
    // The next case needs a worker that has not loaded MathJax yet.
    reset();
  }
}

TEST_F(worker, loads_mathjax_again_after_a_cancelled_load) {
  faults.scripts[mathjax] =
      std::string("var loads = (loads ?? 0) + 1; if (loads == 1) {") + endless + "}";
  submit("loads", "math");
  reached.acquire();
  native("cancel", {"1"});
  EXPECT_EQ(next_result(), cancelled);
  // The count lives in the context, which a cancel leaves in place, so 2 means that the script ran
  // again.
  EXPECT_EQ(render("loads", "math"), "2");
}

TEST_F(worker, stops_in_any_script_and_discards_all_work) {
  for (const char* script : {pele, mathjax, "no script, but the render"}) {
    // The third name matches no script, so in that round the math request itself is what runs
    // endlessly.
    faults.scripts[script] = endless;
    submit("'unpolled'");
    submit(endless, "math");
    submit("'queued'");
    reached.acquire();
    reset();
    EXPECT_EQ(native("poll"), "nil") << script;
  }
  EXPECT_EQ(render("'afresh'"), "afresh");
}

// The real Pele and bridge. SOURCE is still JavaScript, and gives the text of the diagram.
void use_real_diagram_path() {
  faults.scripts.erase(pele);
  // The added lines evaluate the source before they call the real render, so its delays and
  // patches take effect first.
  faults.scripts[bridge] = std::string(ozun_md_bridge_bundle) + R"js(
    const render = __ozunMdRender;
    __ozunMdRender = (kind, source) => render(kind, eval(source), "");)js";
}

// An interruption runs no `finally`, so the bridge must keep nothing half done between calls.
TEST_F(worker, renders_the_same_wherever_the_previous_render_was_interrupted) {
  use_real_diagram_path();
  const std::string expected = render("'info'");
  ASSERT_TRUE(expected.starts_with(R"({"ok":true)")) << expected;

  // The engine checks every 10000 steps, counted from its last check, and a turn of the loop
  // takes two: as the delay grows, the check moves through the render from its end to its start.
  int interruptions = 0;
  for (int delay = 3500; delay < 5000; delay += 10) {
    // This ends at a check, so the steps of the next render are counted from a known point.
    render("elapse(60); for (;;);");
    // A delay of 3500 uses about 7000 of the 10000 steps and leaves 3000 for the render, while
    // 4990 leaves about 20.
    const std::string wait = "for (let i = 0; i < " + std::to_string(delay) + "; i++);";
    interruptions += render("elapse(60);" + wait + "'info'") == timed_out;
    ASSERT_EQ(render("'info'"), expected) << delay;
  }
  EXPECT_GT(interruptions, 50);
}

TEST_F(worker, leaves_no_request_to_fill_the_entity_table_of_pele) {
  use_real_diagram_path();
  // The patch is in place before the diagram is rendered, so filling the table during this request
  // would throw.
  const std::string result = render(R"js(
    const set = Map.prototype.set;
    Map.prototype.set = function (key, value) {
      if (key === "alpha") throw "still filling the table";
      return set.call(this, key, value);
    };
    "pie title &omega;")js");
  EXPECT_NE(result.find(">ω<"), result.npos) << result;
}

TEST_F(worker, keeps_nothing_of_earlier_formulas) {
  faults.scripts.erase(mathjax);
  render(R"js(
    // MathJax calls this in the middle of measuring a text, on the characters that are not CJK.
    const from = Array.from;
    Array.from = (text, ...rest) => {
      if (text === "☃") throw "cut short";
      return from(text, ...rest);
    };
    globalThis.heapAfter = (formula) => {
      for (let i = 0; i < 20; i++) {
        try {
          __ozunMdMathJaxSvg(formula.replace("@", Math.random().toFixed(9)));
        } catch {}
      }
      __ozunMdMathJaxSvg("");
      return heapSize();
    })js");
  // The @ becomes a random number, so anything kept by font name would grow with each formula.
  for (const std::string formula :
       {R"(\text{if } x > 0)", R"(\text{a \textbf{b} $\frac$})", R"(\style{font-family:f@}{x})",
        R"(\mmlToken{mtext}[fontfamily=f]{漢☃})"}) {
    const auto heap_after = [&](const std::string& tail) {
      return std::stoi(render("heapAfter(String.raw`" + formula + tail + "`)", "math"));
    };
    // Longer the second time, so that it shows even if only the latest is kept.
    const int before = heap_after("+x");
    EXPECT_LT(heap_after("+x+x+x+x+x+x") - before, 2000) << formula;
  }
}

TEST_F(worker, is_stopped_when_the_process_exits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto exit_during_a_render = [&] {
    // Hooks run in reverse order, so this one follows that of the next load.
    std::atexit([] { _exit(ozun_md::engine.started ? 1 : 7); });
    load_module();
    submit(endless);
    reached.acquire();
    std::exit(0);
  };
  // The exit has to interrupt the endless script before it can join the worker. Code 7 comes only
  // from the hook that finds the worker stopped.
  EXPECT_EXIT(exit_during_a_render(), testing::ExitedWithCode(7), "");
}

TEST_F(worker, is_stopped_by_an_exit_from_a_signal_that_falls_under_the_lock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto signal_during_a_poll = [&](int number) {
    std::signal(number, [](int received) { std::exit(received); });  // as Emacs does
    alarm(30);                                                       // ends a deadlock
    submit(endless);
    // The poll receives the signal while it holds the lock, so the exit must stop the worker from
    // a thread that already owns that lock.
    faults.signal_under_lock = number;
    native("poll");
  };
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    ASSERT_EXIT(signal_during_a_poll(number), testing::ExitedWithCode(number), "");
  }
}

// Under the sanitizers this is where a race, or a value that we leak, shows.
TEST_F(worker, answers_in_order_with_the_real_scripts_while_emacs_cancels) {
  faults.scripts.clear();
  constexpr int count = 40;
  for (int id = 1; id <= count; ++id) {
    submit(id % 2 ? "flowchart LR\n A --> B" : "\\frac{a}{b}", id % 2 ? "mermaid" : "math", id);
  }
  for (int id = 1; id <= count; ++id) {
    if (id % 3 == 0) native("cancel", {std::to_string(id)});
    const std::string result = next_result();
    // The cancel races with the worker, so a result that was finished first is also accepted, but
    // must then be the right one.
    if (id % 3 == 0 && result == cancelled) continue;
    EXPECT_NE(result.find(id % 2 ? R"("type":"flowchart")" : R"("type":"math")"), result.npos)
        << result;
  }
}

}  // namespace
