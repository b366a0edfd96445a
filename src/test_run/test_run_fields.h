// What the full-screen test run keeps, between its procedures and from one run to the next: the run's
// driver object, the flipping chain and the picture with their descriptions, the frame loop's flags and
// the key window. frmMain owns one; only the test run's procedures (test_run/test_run.cpp) change it.
#pragma once

#include <memory>

#include <QPoint>
#include <QString>

#include "display_driver/directdraw.h"

class frmDummy;

struct TestRunFields {
  std::shared_ptr<dd::DirectDraw7> Display;
  dd::SurfaceRef Primary;
  dd::SurfaceRef BackBuffer;
  dd::SurfaceRef Backdrop;
  // The picture the run shows, read from its file before the mode switch: every surface of the run is made
  // from it, and the file is not read again during the run.
  dd::PictureFile Picture;
  dd::DDSURFACEDESC2 PrimaryDesc;
  dd::DDSURFACEDESC2 BackBufferDesc;
  dd::DDSURFACEDESC2 BackdropDesc;
  bool SurfacesReady = false;
  bool Running = false;
  bool RestorePending = false;
  // The key window of a run under way; null between runs.
  frmDummy* dummy = nullptr;
  // True from the start of Init to its end, so that a click meanwhile starts no nested run.
  bool RunUnderWay = false;
  // The run waits while another program has the screen (its key window parked).
  bool ExModeLost = false;
  // The main window was closed during the run: the run ends (before its first frame if still starting).
  bool EndRequested = false;
  // Where the main window stood when the run began.
  QPoint PlaceBeforeRun;
  // A reload of the picture after lost surfaces has not worked yet; later frames try again.
  bool ReloadPending = false;
  // Why the last run did not start (its one line's reason); empty when it started.
  QString StartFailure;
  // The run ended because the frame loop found the connection to the X server broken.
  bool ConnectionLost = false;
  // The refresh rate (Hz) the run asks SetDisplayMode for: 0, the size's usual one, unless --test names one.
  double RefreshRate = 0;
};
