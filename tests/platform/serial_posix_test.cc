// The serial port of the real backend on a pseudo-terminal pair: the COM1 link
// in the current directory names the slave, the test plays the instrument on the
// master.
#include "platform/serial_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "tests/platform/posix_fixture.h"

namespace {

using platform::serialDevicePath;
using platform::SerialPort;

class SerialTest : public testing_support::PosixDirTest {
 protected:
  void SetUp() override {
    PosixDirTest::SetUp();
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    slavePath = name;
    ASSERT_EQ(symlink(slavePath.c_str(), "COM1"), 0);
  }
  void TearDown() override {
    port.close();
    closeMaster();
    if (slave >= 0) {
      close(slave);
    }
    PosixDirTest::TearDown();
  }
  void openCom1() {
    std::string device;
    std::string err;
    ASSERT_TRUE(serialDevicePath(1, &device, &err)) << err;
    ASSERT_EQ(device, slavePath);
    ASSERT_TRUE(port.open(device, "COM1", &err)) << err;
  }
  void closeMaster() {
    if (master >= 0) {
      close(master);
      master = -1;
    }
  }
  // The instrument sends bytes; returns when the port has them.
  void instrumentSends(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{.fd = port.fd(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }
  // What the instrument has received, waiting up to a second for the first byte.
  std::string instrumentReceives() {
    pollfd p{.fd = master, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, 1000) != 1) {
      return {};
    }
    char buffer[256];
    ssize_t n = read(master, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  int master = -1;
  int slave = -1;  // kept open so the line stays up while the port closes
  std::string slavePath;
  SerialPort port;
};

TEST_F(SerialTest, LinkInTheCurrentDirectoryNamesTheDevice) {
  openCom1();
  std::string err;
  ASSERT_TRUE(port.write("g", &err)) << err;
  EXPECT_EQ(instrumentReceives(), "g");
}

TEST_F(SerialTest, PortIsRaw19200EightNoneOneWithoutFlowControl) {
  openCom1();
  termios tio{};
  ASSERT_EQ(tcgetattr(port.fd(), &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_NE(fcntl(port.fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SerialTest, BytesWaitingAndReadsUpToALimit) {
  openCom1();
  std::string err;
  int count = -1;
  ASSERT_TRUE(port.bytesWaiting(&count, &err)) << err;
  EXPECT_EQ(count, 0);
  std::string bytes;
  ASSERT_TRUE(port.read(&bytes, 10, &err)) << err;
  EXPECT_EQ(bytes, "");

  // Control characters and CR pass unchanged.
  instrumentSends(std::string("\x1aQ Ok\r", 6));
  ASSERT_TRUE(port.bytesWaiting(&count, &err)) << err;
  EXPECT_EQ(count, 6);
  ASSERT_TRUE(port.read(&bytes, 4, &err)) << err;
  EXPECT_EQ(bytes, std::string("\x1aQ O", 4));
  ASSERT_TRUE(port.read(&bytes, 10, &err)) << err;
  EXPECT_EQ(bytes, std::string("\x1aQ Ok\r", 6));
}

TEST_F(SerialTest, TakenBytesStayWaitingWithoutWakingPoll) {
  openCom1();
  EXPECT_FALSE(port.takeArrived());
  instrumentSends("GR4M");
  EXPECT_TRUE(port.takeArrived());
  // A wait on the descriptor now blocks until more comes, however long the
  // program leaves these unread.
  pollfd p{.fd = port.fd(), .events = POLLIN, .revents = 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  instrumentSends("* +01\r");
  std::string err;
  int count = 0;
  ASSERT_TRUE(port.bytesWaiting(&count, &err)) << err;
  EXPECT_EQ(count, 10);
  std::string bytes;
  ASSERT_TRUE(port.read(&bytes, 3, &err)) << err;
  EXPECT_EQ(bytes, "GR4");
  bytes.clear();
  ASSERT_TRUE(port.read(&bytes, 20, &err)) << err;
  EXPECT_EQ(bytes, "M* +01\r");
  // Taken bytes are still delivered after the device has gone, then the failure.
  instrumentSends("Ok\r");
  EXPECT_TRUE(port.takeArrived());
  closeMaster();
  ASSERT_TRUE(port.bytesWaiting(&count, &err)) << err;
  EXPECT_EQ(count, 3);
  bytes.clear();
  ASSERT_TRUE(port.read(&bytes, 20, &err)) << err;
  EXPECT_EQ(bytes, "Ok\r");
  EXPECT_FALSE(port.bytesWaiting(&count, &err));
  EXPECT_NE(err.find("gone"), std::string::npos) << err;
}

// Bytes the program leaves unread beyond the port's buffer stay in the device:
// every byte that arrived is read, once and in order, however long the program
// looked away (a stalled screen, a long wait for a key).
TEST_F(SerialTest, BytesBeyondTheBufferStayInTheDeviceAndNoneIsLost) {
  openCom1();
  std::string sent;
  for (int i = 0; sent.size() < 9000; ++i) {
    sent += "line " + std::to_string(i) + "\r\n";
  }
  std::string err;
  std::string got;
  std::size_t at = 0;
  // In pieces that the pseudo-terminal takes without blocking, with the wait's
  // look at the device after each.
  while (at < sent.size()) {
    const std::size_t n = std::min<std::size_t>(1500, sent.size() - at);
    instrumentSends(sent.substr(at, n));
    at += n;
    port.takeArrived();
  }
  EXPECT_TRUE(port.takenFull());
  EXPECT_FALSE(port.takeArrived());
  int count = 0;
  ASSERT_TRUE(port.bytesWaiting(&count, &err)) << err;
  EXPECT_GE(count, 4096);
  for (int tries = 0; got.size() < sent.size() && tries < 100; ++tries) {
    ASSERT_TRUE(port.read(&got, 1000, &err)) << err;
    if (got.size() < sent.size()) {
      pollfd p{.fd = port.fd(), .events = POLLIN, .revents = 0};
      poll(&p, 1, 100);
    }
  }
  EXPECT_FALSE(port.takenFull());
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(SerialTest, ASecondOpenFailsSayingThePortIsInUse) {
  openCom1();
  SerialPort second;
  std::string err;
  EXPECT_FALSE(second.open(slavePath, "COM1", &err));
  EXPECT_NE(err.find("in use"), std::string::npos) << err;
  EXPECT_NE(err.find("COM1"), std::string::npos) << err;
  // Free again once the first one closes.
  port.close();
  EXPECT_TRUE(second.open(slavePath, "COM1", &err)) << err;
}

TEST_F(SerialTest, AVanishedDeviceIsAReadError) {
  openCom1();
  // The far end goes (vx3sim ends, an adapter is pulled); the line hangs up even
  // while other descriptors of the slave stay open.
  closeMaster();
  std::string err;
  int count = 0;
  EXPECT_FALSE(port.bytesWaiting(&count, &err));
  EXPECT_NE(err.find("gone"), std::string::npos) << err;
  std::string bytes;
  err.clear();
  EXPECT_FALSE(port.read(&bytes, 10, &err));
  EXPECT_NE(err.find("gone"), std::string::npos) << err;
}

TEST_F(SerialTest, DeviceNamesFromFilesAndDefaults) {
  std::string device;
  std::string err;
  ASSERT_TRUE(serialDevicePath(2, &device, &err)) << err;
  EXPECT_EQ(device, "/dev/ttyS1");
  ASSERT_TRUE(platform::replaceFileAtomically("COM2", " /dev/ttyUSB3 \r\nnot this\r\n", &err));
  ASSERT_TRUE(serialDevicePath(2, &device, &err)) << err;
  EXPECT_EQ(device, "/dev/ttyUSB3");
  ASSERT_TRUE(platform::replaceFileAtomically("COM2", "\r\n", &err));
  EXPECT_FALSE(serialDevicePath(2, &device, &err));
  EXPECT_NE(err.find("COM2"), std::string::npos) << err;
}

// A port opened through its name is opened again through that name or not at all:
// with the name gone (the adapter pulled, its by-id link with it) the system's own
// port of that number is some other device.
TEST_F(SerialTest, APortOpenedByNameIsNotTakenForTheSystemPortWhenTheNameGoes) {
  std::string device;
  std::string err;
  bool named = true;
  ASSERT_TRUE(serialDevicePath(2, &device, &err, false, &named)) << err;
  EXPECT_EQ(device, "/dev/ttyS1");
  EXPECT_FALSE(named);
  ASSERT_EQ(::symlink("/dev/ttyUSB7", "COM2"), 0);
  ASSERT_TRUE(serialDevicePath(2, &device, &err, true, &named)) << err;
  EXPECT_EQ(device, "/dev/ttyUSB7");
  EXPECT_TRUE(named);
  ASSERT_EQ(::unlink("COM2"), 0);
  device.clear();
  EXPECT_FALSE(serialDevicePath(2, &device, &err, true, &named));
  EXPECT_FALSE(named);
  EXPECT_EQ(err, "COM2: the name COM2 in this directory is gone");
  EXPECT_EQ(device, "");
}

TEST_F(SerialTest, MissingAndNonSerialDevicesFailWithTheirName) {
  SerialPort other;
  std::string err;
  EXPECT_FALSE(other.open(at("nothing"), "COM2", &err));
  EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
  ASSERT_TRUE(platform::replaceFileAtomically(at("plain"), "x", &err));
  EXPECT_FALSE(other.open(at("plain"), "COM2", &err));
  EXPECT_NE(err.find("not a serial port"), std::string::npos) << err;
  EXPECT_FALSE(other.isOpen());
}

}  // namespace
