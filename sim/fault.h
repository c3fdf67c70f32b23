// Faults of the simulated instrument: their names for options and the control
// channel, which reply they hit, and what they do to its text.
#pragma once

#include <random>
#include <string>
#include <string_view>

#include "sim/sim_config.h"

namespace sim {

// Parses "KIND [ARG] [COMMAND]": noreply, late SECONDS, garble, truncate, error,
// overflow, moveerror, nomarker, drop COUNT, vanish; COMMAND is one character or
// esc, ctrl-p, ctrl-x, ctrl-y, ctrl-z (the reply to that command only).
[[nodiscard]] bool parseFault(std::string_view text, Fault* fault, std::string* err);

// The list of the kinds for help texts.
std::string_view faultKindsText();

// The name of a kind, as parseFault takes it.
std::string_view faultName(FaultKind kind);

// Whether the fault is meant for the reply to command, which is a measurement
// result or not.
bool faultHits(const Fault& fault, char command, bool measurement);

// The text with the fault applied (for kinds that change the text). *vanish is
// set when the device is gone after the returned bytes.
std::string applyFault(const Fault& fault, std::string text, std::mt19937_64& rng, bool* vanish);

}  // namespace sim
