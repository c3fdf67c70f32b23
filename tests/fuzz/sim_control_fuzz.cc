// The control line of vx3sim: one text line from whoever connects to its socket.
// Whatever the lines, each gets one line answered that begins with "ok" or
// "error", the instrument's configuration stays inside its ranges, and a
// measurement afterwards still gives a reply that the programs read as a result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/reply.h"
#include "sim/control.h"
#include "sim/engine.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/sim_config_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::Instrument inst;
  sim::initInstrument(inst, sim::SimConfig{});
  std::size_t start = 0;
  for (int n = 0; n < 32 && start <= text.size(); ++n) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const sim::ControlAnswer answer = sim::runControl(inst, text.substr(start, end - start));
    FUZZ_CHECK(answer.text.starts_with("ok") || answer.text.starts_with("error"));
    FUZZ_CHECK(answer.text.find_first_of("\r\n") == std::string::npos);
    fuzz::checkSimConfig(inst.config);
    if (answer.quit) {
      return 0;
    }
    start = end + 1;
  }

  // Without faults, a measurement gives a result in the layout the programs read.
  inst.config.faults.clear();
  inst.queue.clear();
  inst.vanished = false;
  inst.busyUntil = 0;
  sim::hostBytes(inst, 0, "g");
  const double due = sim::nextOutputTime(inst);
  if (due < 1e12) {
    const std::string reply = sim::takeOutput(inst, due + 1);
    if (reply.find('*') != std::string::npos) {
      FUZZ_CHECK(!reply.empty() && reply.back() == '\r');
      FUZZ_CHECK(!ilink::parseMeasurementReply(reply.substr(0, reply.size() - 1)).formatError);
    }
  }
  return 0;
}
