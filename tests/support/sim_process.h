// Running vx3sim from a test: start and stop the program, talk to its COM link
// through a raw termios descriptor, and send control lines. The OS calls of the
// end-to-end tests of the simulator live here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The vx3sim binary of the build tree this test binary belongs to.
std::string vx3simPath();

// A new empty directory under the system's temporary directory.
std::string makeTempDir();
void removeTree(const std::string& dir);
bool pathExists(const std::string& path);
// Waits up to seconds until path exists.
bool waitForPath(const std::string& path, double seconds);

// Runs a program to its end; returns its exit status (-1 when it did not run)
// and fills out with what it printed (and errOut, when given, with what it wrote
// on its error output).
int runProgram(const std::string& path, const std::vector<std::string>& args, std::string* out,
               std::string* errOut = nullptr);

// Starts a program in the background; -1 when it could not start.
int startProgram(const std::string& path, const std::vector<std::string>& args);
// Sends SIGTERM and waits; returns the exit status.
int stopProgram(int pid);
// Waits for a program that is ending by itself, up to seconds; the exit status,
// or -1 (then it is killed).
int awaitProgram(int pid, double seconds);

// Opens a serial device raw at 19200 8N1; -1 on failure.
int openRawSerial(const std::string& path);
void closeSerial(int fd);
// Writes bytes and collects what comes back until a carriage return or seconds.
std::string serialExchange(int fd, std::string_view bytes, double seconds);

// Sends one control line to the socket and returns the answer line.
std::string controlCommand(const std::string& socketPath, std::string_view line);

}  // namespace testing_support
