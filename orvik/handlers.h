// The key handlers that the main menu binds, and the Esc keys of a measurement
// wait. Each handler lives in the file of its concern: settings.cc (F2..F4, F6..F8),
// calibration.cc (F5), holder_correction.cc (F9), measure.cc (F1 and Esc).
#pragma once

#include "orvik/orvik.h"

namespace orvik {

// F1 " MEAS ": specimen data, then the measurement menu.
void openMeasurementMenu(Orvik& o);
// F2 " MMode": next magnetizing mode.
void modeHandler(Orvik& o);
// F2 "  Del ": deletes all measured positions after a question.
void deleteHandler(Orvik& o);
// F3 " MDir ": next magnetization direction of the mode.
void directionHandler(Orvik& o);
// F4 " SVol ": specimen volume; also run by the main loop for a stored volume out
// of range.
void volumeHandler(Orvik& o);
// F5 "  CAL ": calibration against the standard.
void calibrationHandler(Orvik& o);
// F6 "  Std ": calibration standard; also run by the main loop for a stored
// magnetization out of range.
void standardHandler(Orvik& o);
// F7 " HType": holder type and specimen type.
void holderHandler(Orvik& o);
// F8 " Speed": speed of rotation.
void speedHandler(Orvik& o);
// F9 " CORR ": remanence of the empty holder.
void holderCorrectionHandler(Orvik& o);

// Esc while a measurement reply is awaited: slots 16..19 bound to escHandler and
// enabled; disarmEscKeys disables them again.
void armEscKeys(Orvik& o);
void disarmEscKeys(Orvik& o);
void escHandler(Orvik& o);

}  // namespace orvik
