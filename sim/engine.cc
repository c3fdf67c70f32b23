/*
 * Plays an instrument on a serial line without a clock of its own: the caller passes the time.
 * hostBytes takes the bytes one by one as commands, which change the state at once and mostly
 * queue a PendingReply with its due time; takeOutput delivers the replies that are due, and
 * nextOutputTime tells when the next one is. A measurement's numbers are worked out on delivery,
 * from the configuration of that moment. Faults are bound to a reply when it is queued, and most
 * of their effects come on delivery. initInstrument has to come first, since it replaces the whole
 * state.
 */
#include "sim/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "sim/fault.h"
#include "sim/measurement_reply.h"
#include "sim/physics.h"

namespace sim {

namespace {

// Seconds of work at time scale 1.
constexpr double kAnswerSeconds = 0.05;
constexpr double kSpeedChangeSeconds = 1.0;
constexpr double kAzimuthTurnSeconds = 1.5;
constexpr double kAlreadyThereSeconds = 0.3;
constexpr double kInitSeconds = 6.0;
constexpr double kNextSeconds = 3.0;
constexpr double kLiftSeconds = 2.0;

constexpr char kCtrlC = '\x03';
constexpr char kCtrlP = '\x10';
constexpr char kCtrlR = '\x12';
constexpr char kCtrlT = '\x14';
constexpr char kCtrlX = '\x18';
constexpr char kCtrlY = '\x19';
constexpr char kCtrlZ = '\x1a';
constexpr char kEsc = '\x1b';

// The record of received bytes keeps this many of the latest.
constexpr std::size_t kReceivedKeep = 65536;

constexpr const char* kUnknownReply = "#? Unknown command\r";

// Divided by the speed's figure in measureSeconds: short time at high speed takes 440 / 88 = 5 s,
// long time at low speed 1760 / 40 = 44 s.
double timeBase(MeasuringTime t) {
  switch (t) {
  case MeasuringTime::Short:
    return 440;
  case MeasuringTime::Long:
    return 1760;
  default:
    return 880;
  }
}

// A measurement takes well within the host's reply time-out: 10 s at normal
// time and high speed (time-out 25 s), 22 s at low speed (time-out 42.5 s).
double measureSeconds(const Instrument& inst) {
  return timeBase(inst.measuringTime) / (inst.speed == Speed::High ? 88.0 : 40.0);
}

void insertSorted(Instrument& inst, PendingReply job) {
  // upper_bound puts a job behind others due at the same moment, so at time scale 0, where due
  // times coincide, replies still leave in the order of their commands.
  auto at = std::upper_bound(inst.queue.begin(), inst.queue.end(), job.due,
                             [](double due, const PendingReply& other) { return due < other.due; });
  inst.queue.insert(at, std::move(job));
}

// Takes the first waiting fault meant for this reply.
bool takeFault(Instrument& inst, char command, bool measurement, Fault* fault) {
  auto& faults = inst.config.faults;
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (faultHits(*it, command, measurement)) {
      *fault = *it;
      faults.erase(it);
      return true;
    }
  }
  return false;
}

// Needs command and measurement filled in, since they choose the fault, and has to run before
// insertSorted, because lateness moves the due time that the queue is sorted by.
void attachFault(Instrument& inst, PendingReply& job) {
  job.faulty = takeFault(inst, job.command, job.measurement, &job.fault);
  if (job.faulty && job.fault.kind == FaultKind::Late) {
    job.due += job.fault.lateSeconds;
  }
}

// Queues a reply after the work in hand plus this command's own work.
void answerAfter(Instrument& inst, double now, char command, double workSeconds, std::string text) {
  // Work is done one piece at a time: a command at 10.0 s while the instrument is busy until 12.0
  // s is answered at 12.05 s if its own work takes 0.05 s at time scale 1.
  const double start = std::max(now, inst.busyUntil);
  PendingReply job;
  job.due = start + workSeconds * inst.config.timeScale;
  // Taken before the fault is attached: a late reply does not hold up the commands after it, whose
  // replies may overtake it.
  inst.busyUntil = job.due;
  job.command = command;
  job.text = std::move(text);
  attachFault(inst, job);
  insertSorted(inst, std::move(job));
}

void queueMeasurement(Instrument& inst, double due, char command, bool seriesMember) {
  PendingReply job;
  job.due = due;
  job.command = command;
  job.measurement = true;
  job.seriesMember = seriesMember;
  // Kept in the job because the follower may have moved on by the time the result is composed.
  job.position = inst.follower.position;
  attachFault(inst, job);
  insertSorted(inst, std::move(job));
}

void magnetizeForStep(Instrument& inst, int step) {
  inst.step = step;
  int direction = 1;
  bool anti = false;
  stepDirection(inst.config.mode, step, &direction, &anti);
  magnetize(inst, direction, anti);
}

// A measurement of the specimen starts; newSet after a complete set of
// positions. While the demo follows, the field is that of the measuring
// program's next step by its recovery table; without a table the demo moves on
// to the next step after each complete set.
void demoMagnetizing(Instrument& inst, bool newSet) {
  if (!inst.config.followDemo || inst.config.load != Load::Specimen) {
    return;
  }
  if (inst.tableStep > 0) {
    inst.config.mode = inst.tableMode;
    magnetizeForStep(inst, inst.tableStep);
  } else if (newSet) {
    // Steps count from 1 and wrap: in a mode of 6 steps, 5 is followed by 5 % 6 + 1 = 6, and 6 by
    // 6 % 6 + 1 = 1.
    magnetizeForStep(inst, inst.step % stepsOfMode(inst.config.mode) + 1);
  }
}

// The numbers of one line of the table, separated by blanks or commas.
bool lineNumbers(std::string_view line, std::vector<double>* values) {
  // Runs of separators count as one, and an empty line succeeds with no values, so callers check
  // the count. An item that is not wholly a finite number, such as 1.5x, fails the line.
  values->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',' || line[i] == '\t')) {
      ++i;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != ',' && line[j] != '\t') {
      ++j;
    }
    if (j > i) {
      double v = 0;
      const std::string item(line.substr(i, j - i));
      char* end = nullptr;
      v = std::strtod(item.c_str(), &end);
      if (end != item.c_str() + item.size() || !std::isfinite(v)) {
        return false;
      }
      values->push_back(v);
    }
    i = j;
  }
  return true;
}

void startMeasuring(Instrument& inst, double now) {
  if (inst.seriesRunning) {
    return;  // the series goes on; another "g" changes nothing
  }
  // startMeasurement is called even while the demo is held, so the follower hears of each
  // measurement. It comes before queueMeasurement, which stores the follower's position.
  demoMagnetizing(inst, startMeasurement(inst.follower, inst.config.holder));
  const double start = std::max(now, inst.busyUntil);
  const double due = start + measureSeconds(inst) * inst.config.timeScale;
  if (inst.repeatMode) {
    // A series leaves busyUntil alone, so commands sent during it can be answered between its
    // results; a single measurement holds back the replies to commands sent after it.
    inst.seriesRunning = true;
    inst.seriesEndRequested = false;
    queueMeasurement(inst, due, 'g', true);
  } else {
    inst.busyUntil = due;
    queueMeasurement(inst, due, 'g', false);
  }
}

double gaussian(Instrument& inst) {
  if (inst.config.noise <= 0) {
    return 0;
  }
  std::normal_distribution<double> dist(0.0, inst.config.noise);
  return dist(inst.rng);
}

// Writes a measurement result as it stands now.
std::string composeResult(Instrument& inst, const PendingReply& job, bool last) {
  std::pair<double, double> r =
      readingsFor(inst.config, inst.config.holder, inst.config.shape, job.position, inst.speed);
  r.first += gaussian(inst);
  r.second += gaussian(inst);
  // Serves the two fault replies below; measurementReply gets the manual setting itself, which may
  // be kAutoRange. A negative result of autoRangeFor is replaced by the highest range.
  int range = inst.manualRange;
  if (range == kAutoRange) {
    range = autoRangeFor(r.first, r.second);
    if (range < 0) {
      range = kHighestRange;
    }
  }
  // Both fault replies return before lastResult is written, so a later "?" still gives the result
  // before them.
  if (job.faulty && job.fault.kind == FaultKind::Overflow) {
    return overflowReply(range);
  }
  if (job.faulty && job.fault.kind == FaultKind::ErrorReply) {
    return measurementErrorReply(range);
  }
  // Kept in the form of a final result even when a series goes on, with the same noisy readings,
  // so that "?" repeats the numbers just sent.
  inst.lastResult = measurementReply(r.first, r.second, inst.manualRange, true, inst.config.noise);
  if (last) {
    return inst.lastResult;
  }
  return measurementReply(r.first, r.second, inst.manualRange, false, inst.config.noise);
}

// The order counts: the text is made first, the diagnostic line feed added next, and the fault
// applied last, so that it works on the bytes as they would go out.
std::string deliver(Instrument& inst, const PendingReply& job) {
  std::string text = job.text;
  if (job.measurement) {
    // An "x" does not cancel the measurement under way: its result is still delivered, as the last
    // one of the series.
    const bool last = !job.seriesMember || inst.seriesEndRequested;
    text = composeResult(inst, job, last);
    if (job.seriesMember) {
      if (last) {
        inst.seriesRunning = false;
        inst.seriesEndRequested = false;
      } else {
        // The next measurement is queued only now, but counted from this job's due time and not
        // from the moment of delivery, so late polling does not stretch the series.
        demoMagnetizing(inst, startMeasurement(inst.follower, inst.config.holder));
        // A gap of 0 at time scale 0 would make each new job due at once, and the loop in
        // takeOutput would not end.
        const double gap =
            std::max(measureSeconds(inst) * inst.config.timeScale, kSeriesGapAtZeroScale);
        queueMeasurement(inst, job.due + gap, 'g', true);
      }
    }
  } else if (job.command == '?') {
    // lastResult is read on delivery: a "?" sent during a single measurement is normally due after
    // it and then gives that measurement's result.
    text = inst.lastResult.empty() ? std::string("#E No result\r") : inst.lastResult;
    if (job.faulty && job.fault.kind == FaultKind::Overflow) {
      text = overflowReply(kHighestRange);
    } else if (job.faulty && job.fault.kind == FaultKind::ErrorReply) {
      text = measurementErrorReply(kHighestRange);
    }
  } else if (job.faulty && job.fault.kind == FaultKind::ErrorReply) {
    text = "#E Error\r";
  }
  // The mode is asked on delivery, so the reply that reports diagnostic mode on already ends in CR
  // LF. A text without a CR at its end stays as it is.
  if (inst.diagnostic && !text.empty() && text.back() == '\r') {
    text += '\n';
  }
  if (!job.faulty) {
    return text;
  }
  // The measurement itself has still taken place: lastResult is set, and a series that goes on has
  // its next job queued.
  if (job.fault.kind == FaultKind::NoReply) {
    return {};
  }
  bool vanish = false;
  text = applyFault(job.fault, std::move(text), inst.rng, &vanish);
  if (vanish) {
    inst.vanished = true;
    inst.queue.clear();
  }
  return text;
}

std::string firmwareText(const Instrument& inst) {
  if (!inst.config.firmware.empty()) {
    return inst.config.firmware + "\r";
  }
  return inst.config.model == Model::Vx3A ? "VX-3A ver. 3.05\r" : "VX-3 ver. 3.05\r";
}

// Any character after Ctrl-T ends up here, an Esc or a "g" too, and is used up without its usual
// effect.
void serviceRequest(Instrument& inst, double now, char c) {
  if (c == kCtrlR) {
    inst.diagnostic = true;
    answerAfter(inst, now, c, kAnswerSeconds, "Diagnostic mode R\r");
  } else if (c == kCtrlC) {
    inst.diagnostic = false;
    answerAfter(inst, now, c, kAnswerSeconds, "Diagnostic mode off\r");
  } else {
    answerAfter(inst, now, c, kAnswerSeconds, "Diagnostic mode ?\r");
  }
}

// busyUntil has to be set back to now, or the answer would wait for the cancelled work: with a
// measurement due at 20.0 s, an Esc at 10.0 s is answered at 10.05 s at time scale 1. Repeat mode
// ends here as well, so the next "g" measures once.
void stopAll(Instrument& inst, double now) {
  // What is already on the line stays there; everything later is cancelled.
  std::erase_if(inst.queue, [now](const PendingReply& job) { return job.due > now; });
  inst.seriesRunning = false;
  inst.seriesEndRequested = false;
  inst.repeatMode = false;
  inst.busyUntil = now;
  answerAfter(inst, now, kEsc, kAnswerSeconds, "\x1aQ\r");
}

void movement(Instrument& inst, double now, char c) {
  if (inst.config.model == Model::Vx3 && c != 'i' && c != 'o') {
    answerAfter(inst, now, c, kAnswerSeconds, kUnknownReply);
    return;
  }
  // Looked at before anything moves, because a movement error must leave the state alone. Any
  // other fault goes back to the front of the list, where answerAfter finds it again as the first
  // that fits.
  Fault fault;
  if (takeFault(inst, c, false, &fault)) {
    if (fault.kind == FaultKind::MoveError) {
      // The movement failed: nothing moved.
      answerAfter(inst, now, c, kLiftSeconds, "# Movement error\r");
      return;
    }
    inst.config.faults.insert(inst.config.faults.begin(), fault);
  }
  double seconds = kAlreadyThereSeconds;
  switch (c) {
  case 'i':
    seconds = inst.azimuthOpposite ? kAzimuthTurnSeconds : kAlreadyThereSeconds;
    inst.azimuthOpposite = false;
    noteMainAzimuth(inst.follower);
    break;
  case 'o':
    seconds = inst.azimuthOpposite ? kAlreadyThereSeconds : kAzimuthTurnSeconds;
    inst.azimuthOpposite = true;
    noteOppositeAzimuth(inst.follower);
    break;
  case 'y':
    seconds = kInitSeconds;
    noteManipulatorInit(inst.follower);
    break;
  case 't':
    seconds = kNextSeconds;
    noteManipulatorNext(inst.follower);
    break;
  case 'r':
    seconds = inst.manipulatorUp ? kLiftSeconds : kAlreadyThereSeconds;
    inst.manipulatorUp = false;
    break;
  default:  // 'w'
    seconds = inst.manipulatorUp ? kAlreadyThereSeconds : kLiftSeconds;
    inst.manipulatorUp = true;
    break;
  }
  answerAfter(inst, now, c, seconds, "Ok\r");
}

void timeCommand(Instrument& inst, double now, char c, MeasuringTime t, const char* text) {
  inst.measuringTime = t;
  noteTimeCommand(inst.follower, inst.config.holder);
  answerAfter(inst, now, c, kAnswerSeconds, text);
}

void command(Instrument& inst, double now, char c) {
  if (inst.serviceEscape) {
    inst.serviceEscape = false;
    serviceRequest(inst, now, c);
    return;
  }
  switch (c) {
  case kCtrlT:
    inst.serviceEscape = true;
    return;
  case kEsc:
    stopAll(inst, now);
    return;
  case 'x':
    if (inst.seriesRunning) {
      inst.seriesEndRequested = true;
    }
    return;
  case '\r':
  case '\n':
    return;
  case 'a':
    inst.manualRange = kAutoRange;
    answerAfter(inst, now, c, kAnswerSeconds, "Auto range\r");
    return;
  case kCtrlP:
    answerAfter(inst, now, c, kAnswerSeconds, firmwareText(inst));
    return;
  case kCtrlZ:
    timeCommand(inst, now, c, MeasuringTime::Normal, "Normal time\r");
    return;
  case kCtrlY:
    timeCommand(inst, now, c, MeasuringTime::Short, "Short time\r");
    return;
  case kCtrlX:
    timeCommand(inst, now, c, MeasuringTime::Long, "Long time\r");
    return;
  case 'h':
  case 'l': {
    const Speed wanted = c == 'h' ? Speed::High : Speed::Low;
    const double seconds = wanted == inst.speed ? kAnswerSeconds : kSpeedChangeSeconds;
    inst.speed = wanted;
    answerAfter(inst, now, c, seconds, c == 'h' ? "High speed\r" : "Low speed\r");
    return;
  }
  case 'g':
    startMeasuring(inst, now);
    return;
  case '@':
    // Starts nothing by itself: the next "g" begins the series, and the mode lasts until an Esc.
    inst.repeatMode = true;
    answerAfter(inst, now, c, kAnswerSeconds, "Repeat mode\r");
    return;
  case '?':
    answerAfter(inst, now, c, kAnswerSeconds, {});
    return;
  case 'i':
  case 'o':
  case 'y':
  case 't':
  case 'r':
  case 'w':
    movement(inst, now, c);
    return;
  case 'U':
    answerAfter(inst, now, c, kAnswerSeconds, "\x01U");
    return;
  default:
    break;
  }
  if (c >= '0' && c <= '6') {
    inst.manualRange = c - '0';
    answerAfter(inst, now, c, kAnswerSeconds, std::string("Manual range ") + c + "\r");
    return;
  }
  if (c == 's' && inst.diagnostic) {
    answerAfter(inst, now, c, kAnswerSeconds, statusLine(inst) + "\r");
    return;
  }
  answerAfter(inst, now, c, kAnswerSeconds, kUnknownReply);
}

const char* holderName(Holder h) {
  switch (h) {
  case Holder::Auto:
    return "auto";
  case Holder::SemiAuto:
    return "semiauto";
  default:
    return "manual";
  }
}

const char* loadName(Load l) {
  switch (l) {
  case Load::Standard:
    return "standard";
  case Load::Empty:
    return "empty";
  default:
    return "specimen";
  }
}

const char* timeName(MeasuringTime t) {
  switch (t) {
  case MeasuringTime::Short:
    return "short";
  case MeasuringTime::Long:
    return "long";
  default:
    return "normal";
  }
}

}  // namespace

void initInstrument(Instrument& inst, const SimConfig& config) {
  inst = Instrument{};
  inst.config = config;
  inst.rng.seed(config.seed);
}

void hostBytes(Instrument& inst, double now, std::string_view bytes) {
  if (inst.vanished) {
    return;
  }
  inst.received.append(bytes);
  if (inst.received.size() > kReceivedKeep) {
    inst.received.erase(0, inst.received.size() - kReceivedKeep);
  }
  for (char c : bytes) {
    command(inst, now, c);
  }
}

double nextOutputTime(const Instrument& inst) {
  if (inst.vanished || inst.queue.empty()) {
    return std::numeric_limits<double>::infinity();
  }
  return inst.queue.front().due;
}

std::string takeOutput(Instrument& inst, double now) {
  std::string out;
  // Checked on each pass because deliver may set vanished or queue a job that is already due;
  // after a long pause several results of a series can come out in one call.
  while (!inst.vanished && !inst.queue.empty() && inst.queue.front().due <= now) {
    // Copied and removed before deliver, which may insert into the queue or clear it; a reference
    // to the front would not survive that.
    const PendingReply job = inst.queue.front();
    inst.queue.pop_front();
    out += deliver(inst, job);
  }
  return out;
}

int currentPosition(const Instrument& inst) {
  return inst.follower.position;
}

void magnetize(Instrument& inst, int direction, bool antiparallel) {
  inst.config.specimenRemanence =
      magnetizedRemanence(inst.config.anisotropy, direction, antiparallel);
  inst.magnetizedDirection = direction;
  inst.magnetizedAnti = antiparallel;
}

// Wants 15 lines: the third holds the mode as one number 1..4, the fourth to fifteenth hold seven
// numbers each, of which a fifth number other than 0 marks the row as done. Returns 0 and leaves
// *mode alone when the table is short or does not read that way. Mode A with rows 1 to 3 done
// gives step 4, a table with no row done step 1.
int nextStepOfTable(std::string_view table, MagnetizingMode* mode) {
  std::vector<std::string_view> lines;
  while (!table.empty() && lines.size() < 15) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
  }
  std::vector<double> v;
  if (lines.size() < 15 || !lineNumbers(lines[2], &v) || v.size() != 1 || v[0] < 1 || v[0] > 4 ||
      v[0] != std::floor(v[0])) {
    return 0;
  }
  const auto m = static_cast<MagnetizingMode>(static_cast<int>(v[0]));
  const bool pairs = m == MagnetizingMode::A || m == MagnetizingMode::C;
  const int directions = stepsOfMode(m);
  std::array<bool, 13> done{};
  for (std::size_t r = 1; r <= 12; ++r) {
    if (!lineNumbers(lines[2 + r], &v) || v.size() != 7) {
      return 0;
    }
    // In modes B and D rows 3 and 4 both map to direction 2, since (3 + 1) / 2 and (4 + 1) / 2 are
    // both 2 in whole numbers.
    if (v[4] != 0) {
      // Modes A and C keep step k in row k, modes B and D direction k in row 2k - 1.
      done[pairs ? r : (r + 1) / 2] = true;
    }
  }
  int highest = 0;
  bool all = true;
  for (int k = 1; k <= directions; ++k) {
    if (done[static_cast<std::size_t>(k)]) {
      // The highest step done counts, not the first gap: with 1, 2 and 4 done in a longer sequence
      // the next is 5, and step 3 is not gone back to.
      highest = k;
    } else {
      all = false;
    }
  }
  *mode = m;
  if (all || highest == directions) {
    return 1;  // the sequence starts again with its first step
  }
  return highest + 1;
}

void noteRecoveryTable(Instrument& inst, std::string_view table) {
  MagnetizingMode mode = inst.config.mode;
  // A table that cannot be read sets tableStep to 0, which sends the demo back to its own count.
  // The specimen is not magnetized here; that waits for the next measurement or followAgain.
  inst.tableStep = nextStepOfTable(table, &mode);
  if (inst.tableStep > 0) {
    inst.tableMode = mode;
  }
}

void followAgain(Instrument& inst) {
  inst.config.followDemo = true;
  // setLoad resets the follower, so a specimen already in place is left alone and keeps its
  // position.
  if (inst.config.load != Load::Specimen) {
    setLoad(inst, Load::Specimen);
  }
  if (inst.tableStep > 0) {
    inst.config.mode = inst.tableMode;
    magnetizeForStep(inst, inst.tableStep);
  } else {
    magnetizeForStep(inst, inst.step);
  }
}

void setLoad(Instrument& inst, Load load) {
  inst.config.load = load;
  resetFollower(inst.follower);
}

std::string statusLine(const Instrument& inst) {
  const SimConfig& c = inst.config;
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "model %s holder %s shape %s load %s position %d step %d speed %s time %s "
                "range %s repeat %s series %s M %g %g %g volume %g",
                c.model == Model::Vx3A ? "VX-3A" : "VX-3", holderName(c.holder),
                c.shape == SpecimenShape::Cube ? "cube" : "cylinder", loadName(c.load),
                inst.follower.position, inst.step, inst.speed == Speed::High ? "high" : "low",
                timeName(inst.measuringTime),
                inst.manualRange < 0 ? "auto" : std::to_string(inst.manualRange).c_str(),
                inst.repeatMode ? "on" : "off", inst.seriesRunning ? "on" : "off",
                c.specimenRemanence[0], c.specimenRemanence[1], c.specimenRemanence[2],
                c.specimenVolume);
  return buf;
}

std::vector<std::string> stateLines(const Instrument& inst) {
  const SimConfig& c = inst.config;
  std::vector<std::string> lines;
  char buf[200];
  if (c.load == Load::Standard) {
    std::snprintf(buf, sizeof buf, "holder     the standard, %g A/m in %g ccm",
                  c.standardMagnetization, c.standardVolume);
  } else if (c.load == Load::Empty) {
    std::snprintf(buf, sizeof buf, "holder     empty");
  } else {
    std::snprintf(buf, sizeof buf, "holder     the specimen, %g ccm", c.specimenVolume);
  }
  lines.emplace_back(buf);
  const MagnetizingMode mode = inst.tableStep > 0 ? inst.tableMode : c.mode;
  const char modeLetter = static_cast<char>('A' + static_cast<int>(mode) - 1);
  if (inst.magnetizedDirection > 0) {
    std::snprintf(buf, sizeof buf, "specimen   magnetized in direction %d%s",
                  inst.magnetizedDirection, inst.magnetizedAnti ? " antiparallel" : "");
  } else {
    std::snprintf(buf, sizeof buf, "specimen   remanence set by hand");
  }
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "remanence  %g %g %g A/m", c.specimenRemanence[0],
                c.specimenRemanence[1], c.specimenRemanence[2]);
  lines.emplace_back(buf);
  if (!c.followDemo) {
    std::snprintf(buf, sizeof buf, "sequence   held by hand until auto");
  } else if (inst.tableStep > 0) {
    std::snprintf(buf, sizeof buf, "sequence   auto, step %d of mode %c (orvik's IARM6.TMP)",
                  inst.tableStep, modeLetter);
  } else {
    std::snprintf(buf, sizeof buf, "sequence   auto, step %d of mode %c (own count of sets)",
                  inst.step, modeLetter);
  }
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "next       position %d, %s speed, %s time, range %s",
                inst.follower.position, inst.speed == Speed::High ? "high" : "low",
                timeName(inst.measuringTime),
                inst.manualRange < 0 ? "auto" : std::to_string(inst.manualRange).c_str());
  lines.emplace_back(buf);
  std::string faults = "faults     ";
  if (c.faults.empty()) {
    faults += "none waiting";
  }
  for (std::size_t i = 0; i < c.faults.size(); ++i) {
    const Fault& f = c.faults[i];
    faults += i == 0 ? "" : ", ";
    faults += faultName(f.kind);
    if (f.kind == FaultKind::Late) {
      std::snprintf(buf, sizeof buf, " %g s", f.lateSeconds);
      faults += buf;
    } else if (f.kind == FaultKind::Dropped) {
      faults += " " + std::to_string(f.dropCount);
    }
    // A command of 0 adds nothing to the line. Control characters are described and not printed,
    // as this text becomes part of a one-line answer.
    if (f.command != 0) {
      faults += f.command >= ' ' && f.command < 0x7f ? std::string(" on ") + f.command
                                                     : " on a control key";
    }
  }
  lines.push_back(faults);
  if (inst.vanished) {
    lines.emplace_back("device     gone (replug brings it back)");
  }
  return lines;
}

}  // namespace sim
