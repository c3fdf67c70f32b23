// The far end of the test backend's serial port: the simulated instrument in
// process, or a scripted peer. Times are the test backend's virtual seconds.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // The host wrote these bytes at time now.
  virtual void hostWrote(double now, std::string_view bytes) = 0;
  // When the next byte for the host is due; infinity when nothing is coming.
  virtual double nextByteTime() const = 0;
  // Removes and returns the bytes due at or before now.
  virtual std::string takeBytes(double now) = 0;
};

}  // namespace platform
