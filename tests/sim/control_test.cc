/*
 * Feeds command lines and start options to the simulator and checks the answers, mostly word for
 * word. A command goes through runControl into an Instrument that initInstrument has set up, and
 * what it changes stays in inst.config for later commands. Start options go through parseOptions,
 * which fills a SimConfig and a HostOptions, or returns false and leaves one message in err. The
 * help texts are read back as well, so that the command list, --help and the console cannot drift
 * apart unnoticed.
 */
#include "sim/control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/physics.h"

namespace {

TEST(Control, CommandsAndAnswers) {
  // One instrument takes all the lines in order, so the checks after the loop see the sum of their
  // effects. Moving a line can change what those checks prove.
  sim::Instrument inst;
  sim::initInstrument(inst, {});
  struct Case {
    const char* line;
    const char* want;
  };
  const Case cases[] = {
      {"position 3", "ok position 3"},
      {"position 7", "error position wants 1..6"},
      {"specimen 1.2 -0.5 3", "ok remanence 1.2 -0.5 3"},
      {"specimen 1 2", "error specimen wants X Y Z"},
      {"volume 8.5", "ok volume 8.5"},
      {"load standard", "ok load standard"},
      {"load rock", "error load wants specimen, standard or empty"},
      {"fault noreply", "ok fault noreply armed"},
      {"fault late 12 g", "ok fault late armed"},
      {"fault sneeze",
       "error unknown fault 'sneeze' (one of: noreply, late SECONDS, garble, "
       "truncate, error, overflow, moveerror, nomarker, drop COUNT, vanish)"},
      {"fault clear", "ok faults cleared"},
      {"noise 0.01", "ok noise 0.01"},
      {"time-scale 1", "ok time-scale 1"},
      {"time-scale nan", "error time-scale wants a number"},
      {"time-scale -1", "error time-scale wants a number"},
      {"noise inf", "error noise wants a number"},
      {"volume nan", "error volume wants a number"},
      {"specimen nan 0 0", "error specimen wants X Y Z"},
      {"fault late nan", "error bad number 'nan' for fault late"},
      {"demo off", "ok demo off"},
      {"jump", "error unknown command 'jump' (try help)"},
  };
  // The refused lines matter for the state too: "load rock" comes after "load standard", and the
  // load must still be the standard at the end.
  for (const Case& c : cases) {
    EXPECT_EQ(sim::runControl(inst, c.line).text, c.want) << c.line;
  }
  EXPECT_EQ(inst.config.load, sim::Load::Standard);
  // Two faults were armed before "fault clear", and "fault late nan" came after it. An empty list
  // therefore shows both that clearing works and that a refused fault is not armed.
  EXPECT_TRUE(inst.config.faults.empty());
  EXPECT_FALSE(inst.config.followDemo);
  // The line end of a client is no part of the command, whether CR, LF or both.
  EXPECT_TRUE(sim::runControl(inst, "quit\r\n").quit);
}

// The words of the commands, as "help" answers them.
std::vector<std::string> commandWords(sim::Instrument& inst) {
  const std::string help = sim::runControl(inst, "help").text;
  EXPECT_EQ(help.rfind("ok ", 0), 0u) << help;
  std::vector<std::string> words;
  // Starts behind "ok " and takes one usage per pass. For "ok a X, b" the first usage is "a X",
  // giving the word "a", and at moves to 8. No further ", " is found there, so min turns npos into
  // the size, the last usage is "b", and at passes the end.
  for (std::size_t at = 3; at < help.size();) {
    const std::size_t end = std::min(help.find(", ", at), help.size());
    const std::string usage = help.substr(at, end - at);
    words.push_back(usage.substr(0, usage.find(' ')));
    at = end + 2;
  }
  return words;
}

// One table holds the commands: each that "help" names is run, and is named in
// the help of --help and in the console's list.
TEST(Control, EveryCommandOfTheListIsRunAndExplained) {
  sim::Instrument inst;
  sim::initInstrument(inst, {});
  const std::vector<std::string> words = commandWords(inst);
  // A new command has to be counted here. The number also catches a list that was split wrongly or
  // came out empty, with which the loop below would check too little.
  EXPECT_EQ(words.size(), 15u);
  // The added line end lets the search for "\n" + word find a command on the first line too, and
  // only at the start of a line.
  const std::string help = "\n" + sim::controlHelpText();
  const std::string console = sim::consoleHelpText();
  for (const std::string& word : words) {
    // A fresh instrument keeps one command's effects from the next. The words run without their
    // arguments, so an error about a missing argument is fine; only "unknown command" fails.
    sim::Instrument fresh;
    sim::initInstrument(fresh, {});
    const std::string answer = sim::runControl(fresh, word).text;
    EXPECT_EQ(answer.find("unknown command"), std::string::npos) << word << ": " << answer;
    EXPECT_NE(help.find("\n" + word), std::string::npos) << word;
    EXPECT_NE(console.find(word), std::string::npos) << word;
  }
}

// The console's list fits its pane, 69 columns, and the rows below the state
// panel together with the prompt.
TEST(Control, TheConsoleListFitsItsPane) {
  const std::string console = sim::consoleHelpText();
  int lines = 0;
  for (std::size_t at = 0; at < console.size(); ++lines) {
    const std::size_t end = console.find('\n', at);
    // This must stop the test, not just report: with npos, end + 1 would wrap to 0 and the loop
    // would start over without end.
    ASSERT_NE(end, std::string::npos) << "the list ends with a line end";
    EXPECT_LE(end - at, 69u) << console.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_LE(lines, 15) << console;
}

// Whatever a client sends, the answer stays one line: control characters echoed
// from the command are shown as "?".
TEST(Control, AnswerIsOneLine) {
  sim::Instrument inst;
  sim::initInstrument(inst, {});
  struct Case {
    std::string line;
    const char* want;
  };
  // The case with a NUL needs its length given, since a plain literal would end at "a". In
  // "\x1b[A" only the ESC becomes "?", as the rest is printable.
  const Case cases[] = {
      {"ju\rmp", "error unknown command 'ju?mp' (try help)"},
      {"\x1b[A", "error unknown command '?[A' (try help)"},
      {std::string("a\0b", 3), "error unknown command 'a?b' (try help)"},
      {"fault sn\reeze",
       "error unknown fault 'sn?eeze' (one of: noreply, late SECONDS, garble, "
       "truncate, error, overflow, moveerror, nomarker, drop COUNT, vanish)"},
      {"load \x7f", "error load wants specimen, standard or empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::runControl(inst, c.line).text, c.want) << c.line;
  }
}

TEST(Control, MagnetizeUsesTheTensor) {
  sim::Instrument inst;
  sim::initInstrument(inst, {});
  (void)sim::runControl(inst, "magnetize -3");
  // A minus sign means antiparallel, so -3 is direction 3 with true as the last argument; "5 anti"
  // below says the same in words.
  EXPECT_EQ(inst.config.specimenRemanence,
            sim::magnetizedRemanence(inst.config.anisotropy, 3, true));
  (void)sim::runControl(inst, "magnetize 5 anti");
  EXPECT_EQ(inst.config.specimenRemanence,
            sim::magnetizedRemanence(inst.config.anisotropy, 5, true));
  // Zero names no direction, with or without a sign. Only the kind of answer is checked, not its
  // wording.
  EXPECT_EQ(sim::runControl(inst, "magnetize 0").text.substr(0, 5), "error");
}

TEST(Options, ReadsEveryOption) {
  sim::SimConfig c;
  sim::HostOptions h;
  std::string err;
  // Values come both as the next argument and after "=", as in --dir=/tmp/x. The -30 shows that a
  // value may begin with a minus sign. --holder-remanence is given twice, for two holders, and the
  // second must not undo the first.
  ASSERT_TRUE(sim::parseOptions({"--port",
                                 "2",
                                 "--dir=/tmp/x",
                                 "--model",
                                 "vx3",
                                 "--holder",
                                 "manual",
                                 "--shape",
                                 "cube",
                                 "--time-scale",
                                 "0.5",
                                 "--noise",
                                 "0.01",
                                 "--seed",
                                 "7",
                                 "--specimen",
                                 "1,2,3",
                                 "--volume",
                                 "8",
                                 "--standard",
                                 "12,9",
                                 "--phase-high",
                                 "-30",
                                 "--gain-high",
                                 "7",
                                 "--phase-low",
                                 "70",
                                 "--gain-low",
                                 "70",
                                 "--holder-remanence",
                                 "std:0.1,0.2",
                                 "--holder-remanence",
                                 "auto:1,2,3,4,5,6",
                                 "--fault",
                                 "late 5 g",
                                 "--mode",
                                 "C",
                                 "--load",
                                 "empty",
                                 "--no-demo",
                                 "--control",
                                 "/tmp/x/c",
                                 "--pidfile",
                                 "/tmp/x/p",
                                 "--firmware",
                                 "FW 1"},
                                &c, &h, &err))
      << err;
  EXPECT_EQ(h.port, 2);
  EXPECT_EQ(h.dir, "/tmp/x");
  EXPECT_EQ(c.model, sim::Model::Vx3);
  EXPECT_EQ(c.holder, sim::Holder::Manual);
  EXPECT_EQ(c.shape, sim::SpecimenShape::Cube);
  EXPECT_EQ(c.timeScale, 0.5);
  EXPECT_EQ(c.seed, 7u);
  EXPECT_EQ(c.specimenRemanence, (sim::Vec3{1, 2, 3}));
  EXPECT_EQ(c.standardMagnetization, 12);
  EXPECT_EQ(c.gainLow, 70);
  EXPECT_EQ(c.holderStd.b, 0.2);
  // The six numbers after "auto:" form three pairs, so the first of the last pair is the fifth
  // number.
  EXPECT_EQ(c.holderAuto[2].a, 5);
  // Stops here if the list is empty, because the next line reads its first element.
  ASSERT_EQ(c.faults.size(), 1u);
  EXPECT_EQ(c.faults[0].lateSeconds, 5);
  EXPECT_EQ(c.mode, sim::MagnetizingMode::C);
  EXPECT_EQ(c.load, sim::Load::Empty);
  EXPECT_FALSE(c.followDemo);
  EXPECT_EQ(c.firmware, "FW 1");
}

TEST(Options, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // The near misses matter most. "--noise --seed 3" lacks a value, because an argument with two
  // dashes is not taken as one, while "-0.5" is taken and then refused for its range. "inf" is
  // read but not finite, whereas "1e999" overflows and counts as no number. A lone "-" is an
  // unexpected argument, but "-x" an unknown option.
  const Case cases[] = {
      {{"--port", "3"}, "--port: wants 1 or 2"},
      {{"--model", "vx4"}, "--model: unknown value 'vx4'"},
      {{"--volume", "0"}, "--volume: must be positive"},
      {{"--gain-high", "x"}, "--gain-high: not a number: 'x'"},
      {{"--specimen", "1,2"}, "--specimen: wants x,y,z"},
      {{"--fault", "late x"}, "--fault: bad number 'x' for fault late"},
      {{"--noise"}, "--noise: missing value"},
      {{"--noise", "--seed", "3"}, "--noise: missing value"},
      {{"--colour", "red"}, "unknown option --colour (see --help)"},
      // An unknown option is named as such, with or without a value after it.
      {{"--bogus"}, "unknown option --bogus (see --help)"},
      {{"--bogus=1"}, "unknown option --bogus (see --help)"},
      {{"--time-scale", "0", "--bogus"}, "unknown option --bogus (see --help)"},
      {{"-x"}, "unknown option -x (see --help)"},
      {{"COM1"}, "unexpected argument 'COM1': vx3sim takes options only (see --help)"},
      {{"--port", "1", "-"}, "unexpected argument '-': vx3sim takes options only (see --help)"},
      {{"--no-demo=yes"}, "--no-demo takes no value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--noise", "--version"}, "--noise: missing value"},
      {{"--dir="}, "--dir: wants a path"},
      {{"--pidfile", ""}, "--pidfile: wants a path"},
      {{"--time-scale", "nan"}, "--time-scale: wants a finite number, not 'nan'"},
      {{"--time-scale=inf"}, "--time-scale: wants a finite number, not 'inf'"},
      {{"--time-scale", "-Infinity"}, "--time-scale: wants a finite number, not '-Infinity'"},
      {{"--time-scale", "-1"}, "--time-scale: must be 0 or more"},
      {{"--time-scale", "1e999"}, "--time-scale: not a number: '1e999'"},
      {{"--noise", "-0.5"}, "--noise: must be 0 or more"},
      {{"--gain-low", "NaN"}, "--gain-low: wants a finite number, not 'NaN'"},
      {{"--specimen", "1,nan,2"}, "--specimen: wants x,y,z"},
      {{"--seed", "-1"}, "--seed: wants a whole number from 0 to 2^53"},
      {{"--seed", "1e30"}, "--seed: wants a whole number from 0 to 2^53"},
      {{"--seed", "2.5"}, "--seed: wants a whole number from 0 to 2^53"},
      {{"--fault", "late inf"}, "--fault: bad number 'inf' for fault late"},
      {{"--fault", "late 1e9"}, "--fault: bad number '1e9' for fault late"},
      {{"--fault", "drop 1e30"}, "--fault: bad number '1e30' for fault drop"},
      {{"--fault", "drop 2.5"}, "--fault: bad number '2.5' for fault drop"},
  };
  for (const Case& c : cases) {
    // New targets and an empty err for each case, so a message cannot be left over from the case
    // before.
    sim::SimConfig config;
    sim::HostOptions host;
    std::string err;
    EXPECT_FALSE(sim::parseOptions(c.args, &config, &host, &err)) << c.want;
    EXPECT_EQ(err, c.want);
  }
}

}  // namespace
