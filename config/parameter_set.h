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

// The choices that holderType, specimenType and rotationSpeed stand for; the file
// keeps them as numbers. The reading and the panel keep each value to one of its
// choices; a value that is none of them is taken as the panel takes it.
enum class HolderType { kAuto = 0, kSemiAuto = 1, kManual = 2 };
enum class SpecimenShape { kCylinder = 0, kCube = 1 };
enum class RotationSpeed { kHigh = 0, kLow = 1 };

inline HolderType holderTypeOf(const ParameterSet& p) {
  if (p.holderType == 0) {
    return HolderType::kAuto;
  }
  return p.holderType == 1 ? HolderType::kSemiAuto : HolderType::kManual;
}
inline SpecimenShape specimenShapeOf(const ParameterSet& p) {
  return p.specimenType == 1 ? SpecimenShape::kCube : SpecimenShape::kCylinder;
}
inline RotationSpeed rotationSpeedOf(const ParameterSet& p) {
  return p.rotationSpeed == 1 ? RotationSpeed::kLow : RotationSpeed::kHigh;
}
inline void setHolderType(ParameterSet& p, HolderType t) {
  p.holderType = static_cast<float>(t);
}
inline void setSpecimenShape(ParameterSet& p, SpecimenShape s) {
  p.specimenType = static_cast<float>(s);
}
inline void setRotationSpeed(ParameterSet& p, RotationSpeed s) {
  p.rotationSpeed = static_cast<float>(s);
}

}  // namespace config
