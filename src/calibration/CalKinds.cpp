// Calibration kinds and the error-term computation.
#include "calibration/CalibratorDM.h"

void TCalibr::ComputeCorrection(int32_t r, int32_t s, int32_t kind) {
  (void)r;
  (void)s;
  (void)kind;
}
