// The values kept in PARVX3.CFG between runs of ORVIK, plus the gain and phase of
// the current speed, which are chosen from the stored pairs when the file is read
// and when the speed changes. All values are single precision, as stored.
#pragma once

#include <array>

namespace config {

struct ParameterSet {
  float comPort = 1;  // 1 or 2
  // P1..P4 as read from the file, and as last accepted by checkOrientation; the
  // accepted copy is the one written back and into every data record.
  std::array<float, 4> orientationRead{};
  std::array<float, 4> orientation{};
  float specimenVolume = 0;       // ccm
  float calStdMagnetization = 0;  // A/m
  float calStdVolume = 0;         // ccm
  float holderType = 0;           // 0 Auto, 1 SemiAuto, 2 Manual
  float specimenType = 0;         // 0 cylinder, 1 cube
  float rotationSpeed = 0;        // 0 high, 1 low
  // Calibration constants: gain (a factor; exactly 1 means not calibrated) and
  // phase in degrees, for high and low speed.
  float gainHigh = 1;
  float phaseHigh = 0;
  float gainLow = 1;
  float phaseLow = 0;
  // Remanent value pair of the standard (Manual) holder, and of the automatic
  // holder in positions P1, P2, P3.
  std::array<float, 2> holderStd{};
  std::array<std::array<float, 2>, 3> holderAuto{};
  // Not stored: the pair of the current speed.
  float gain = 1;
  float phase = 0;
};

}  // namespace config
