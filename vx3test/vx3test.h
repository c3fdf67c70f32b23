// The test terminal: the operator presses one key at a time, most keys go to the
// magnetometer as they are and the reply is shown on the next line. A few keys run
// procedures of the terminal itself: a measurement in a holder position, the
// gain-and-phase calibration and a series of measurements with its statistics.
// The terminal keeps its constants in PARVX3T.CFG, which it only reads.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/platform.h"

namespace vx3test {

inline constexpr const char* kTestParameterFileName = "PARVX3T.CFG";
// Five short lines; a larger file is no parameter file.
inline constexpr std::size_t kTestParameterFileMaxBytes = 16 * 1024;
inline constexpr float kDegreesPerRadian = 57.295826f;
inline constexpr float kPi = 3.1415927f;
inline constexpr int kMaxSeries = 1000;

// The content of PARVX3T.CFG; phases in radians.
struct TestParameters {
  float comPort = 1;
  float specimenVolume = 0;
  float calStdMagnetization = 0;
  float calStdVolume = 0;
  float gainHigh = 0;
  float phaseHigh = 0;
  float gainLow = 0;
  float phaseLow = 0;
};

// The state of one run of the terminal.
struct TestSession {
  float gain = 0;
  float phase = 0;
  bool lowSpeed = false;
  std::string speedLetter = "H";
  std::string timeCode;
  float timeBase = 880;
  bool repeatMode = false;
  bool autoRepeat = false;
  bool escapeRequested = false;
  std::string commandKey;
  std::string reply;
  bool printerWanted = false;
  float configuredVolume = 0;
  float workingVolume = 0;
  float seriesCount = 0;
};

// The fields of the last result reply that parsed: scaled components and the
// range digit.
struct ParsedResult {
  float x = 0;
  float y = 0;
  float rangeDigit = 0;
};

struct Vx3Test {
  console::Console con;
  TestParameters params;
  TestSession s;
  ParsedResult last;
  // Unscaled components of a series and the range digit each was measured on,
  // index 1..1000.
  std::array<float, kMaxSeries + 1> seriesA{};
  std::array<float, kMaxSeries + 1> seriesB{};
  std::array<float, kMaxSeries + 1> seriesRange{};
  // Ctrl+Q was typed while the program waited for the instrument: the wait ends
  // and the run ends at the prompt. Not during the start-up, where a Ctrl+Q
  // waits for the first prompt.
  bool quitInWaits = true;
  bool quitRequested = false;
  bool finished = false;
};

// Averages and standard deviations of a series, every reading first taken to the
// range of the last one, so that readings from different ranges are summed on one
// scale; rangeDigit is that last range.
struct SeriesStatistics {
  float meanA = 0;
  float meanB = 0;
  float sigmaA = 0;
  float sigmaB = 0;
  float rangeDigit = 0;
};

// Reads the five lines of PARVX3T.CFG: port, specimen volume, standard
// magnetization and volume, gain and phase (degrees) for high and for low speed,
// each line's numbers followed by a comment. A port other than 1 or 2 becomes 1.
// False when the text ends early, an item does not read as a number, or a volume,
// the standard's magnetization or a gain is not above 0; err then names the first
// line that could not be read and why, and p is left as it was.
[[nodiscard]] bool parseTestParameters(std::string_view text, TestParameters* p, std::string* err);

// The whole program on a platform, from the title to Ctrl+Q; returns the exit
// status (0 after Ctrl+Q, 1 after a start-up failure).
int runVx3Test(platform::Platform& host, const std::string& parameterPath = kTestParameterFileName);

// Starts the session on the console with the values of the file.
void initSession(Vx3Test& t, const TestParameters& p);

// --- The link of the terminal
// Seconds the reply to a command key may take.
float replyTimeout(const TestSession& s, std::string_view key);
// Writes the characters to the port, nothing added.
void sendCommand(Vx3Test& t, std::string_view text);
// Collects one reply for commandKey into s.reply, without its terminator.
void readReply(Vx3Test& t);
// Discards input until the line has been quiet for 0.1 s.
void drainInput(Vx3Test& t);
// True when Ctrl+Q has been typed ahead; it is taken, and quitRequested set.
bool quitTyped(Vx3Test& t);

// --- Keys
// Esc in every lock state runs escapeHandler.
void bindEscKeys(Vx3Test& t);
void escapeHandler(Vx3Test& t);
void helpHandler(Vx3Test& t);
// One pass of the command loop: prompt, key, dispatch, reply.
void commandStep(Vx3Test& t);

// --- Measurements, calibration and series
void selectSpeedConstants(Vx3Test& t);
// Sets last from the reply; false (last unchanged) when the reply is not a
// measurement result (the link's reading of a result: marker, value fields, range).
bool parseResult(Vx3Test& t, std::string_view reply);
// The statistics of the first n stored measurements of the series (n >= 2).
SeriesStatistics seriesStatistics(const Vx3Test& t, int n);
// The components turned by the phase and scaled by gain and working volume;
// positions 3, 4 and 5 change both signs.
void rotateToPosition(const TestSession& s, float x, float y, int position, float* u, float* v);
// The text of one position line; single result or series result.
std::string positionLineText(int position, float u, float v, float exponent, bool series);
void measurePosition(Vx3Test& t, int position);
void calibrateGainPhase(Vx3Test& t);
void runSeries(Vx3Test& t);

}  // namespace vx3test
