// Writing commands and draining the input line of the instrument link.
#include <string>

#include "link/link.h"

namespace ilink {

void sendCommand(InstrumentLink& link, std::string_view text) {
  writeCommand(*link.con, text);
}

void exchange(InstrumentLink& link, std::string_view command) {
  link.lastCommand = std::string(command);
  sendCommand(link, command);
  awaitReply(link);
}

void drainInput(InstrumentLink& link) {
  drainLine(*link.con);
}

void closeLink(InstrumentLink& link) {
  link.con->platform->closeSerial();
  link.channelOpen = false;
}

}  // namespace ilink
