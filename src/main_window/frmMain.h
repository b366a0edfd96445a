// The main window: its controls, the start-up sequence, the mode catalogue, the capability report,
// and every piece of the program's state (the test run's procedures live in test_run/).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QWidget>

#include "display_driver/directdraw.h"
#include "test_run/test_run_fields.h"
#include "main_window/display_mode_entry.h"
#include "main_window/program_folder.h"

class QComboBox;
class QGroupBox;
class QItemSelection;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class frmDummy;

class frmMain : public QWidget {
  Q_OBJECT

 public:
  using DirectXFactory = std::function<std::shared_ptr<dd::DirectX7>()>;

  explicit frmMain(DirectXFactory makeDirectX, QWidget* parent = nullptr);
  ~frmMain() override;

  // The start-up sequence, run once when the window loads.
  void Form_Load();

  // Mode catalogue.
  void GetDisplayModes();
  void ShowModeDetails();
  void TakeListSelection(const QItemSelection& selected);
  void ShowModeInList();

  // Capability report.
  void GetDDCaps();
  // Puts the report (the mode list and the capability lines, as --report prints them) on the clipboard.
  void CopyReport();

  // Full-screen test run (test_run/test_run.cpp).
  void Init();
  void EndIt();
  void blt();
  bool ExModeActive();
  void InitSurfaces();
  void Command1_Click();
  void BringRunBack();
  void KeepPlaceAfterRun();
  void StopKeepingPlace();

  // The table entry of the list's selection: k is the selected position plus 1, so 0 (the all-zero
  // entry) when nothing is selected.
  int SelectedModeIndex() const;
  DisplayModeEntry SelectedMode() const;

  // The root object, made on first use.
  dd::DirectX7& dx();

  // Controls.
  QGroupBox* Frame1 = nullptr;
  std::array<QLabel*, 2> lblmisc{};
  QComboBox* cmbArray = nullptr;
  QLabel* lblinfo = nullptr;
  QGroupBox* Frame2 = nullptr;
  QListWidget* lstHardware = nullptr;
  QPushButton* Command1 = nullptr;

  // State.
  std::shared_ptr<dd::DirectX7> DX;
  std::vector<DisplayModeEntry> DisplayModes;
  // The records the capability report was made from, for the JSON report; zero until GetDDCaps has run.
  dd::DDCAPS ReportHardware;
  dd::DDCAPS ReportSoftware;

  // The test run's state, kept between runs (test_run/test_run_fields.h).
  TestRunFields TestRun;
  // The folder "backdrop.bmp" is read from; the executable's folder, tests put their own.
  QString programFolder = findProgramFolder();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void buildControls();

  // Runs for a moment after a run: a move of the main window meanwhile is the window manager's answer
  // to the mode change, and is taken back.
  QTimer* keepPlace_ = nullptr;
  bool listScrollWired_ = false;  // the drop-down's list has been made, and its scroll bar wired
  DirectXFactory makeDirectX_;
};
