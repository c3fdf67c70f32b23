// The simulated instrument as the serial peer of the test backend: the engine of
// sim/ in process, on the backend's virtual clock.
#pragma once

#include <string>
#include <string_view>

#include "platform/serial_peer.h"
#include "sim/engine.h"

namespace testing_support {

struct SimPeer final : platform::SerialPeer {
  explicit SimPeer(const sim::SimConfig& config = {}) { sim::initInstrument(instrument, config); }
  void hostWrote(double now, std::string_view bytes) override {
    sim::hostBytes(instrument, now, bytes);
  }
  double nextByteTime() const override { return sim::nextOutputTime(instrument); }
  std::string takeBytes(double now) override { return sim::takeOutput(instrument, now); }

  // Tests reach in to set the position, magnetize, inject faults (sim/control.h).
  sim::Instrument instrument;
};

}  // namespace testing_support
