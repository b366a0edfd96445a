// The main window's controls, their layout and event wiring, and the start-up sequence.
#include "main_window/frmMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QChildEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "main_window/accessibility.h"
#include "main_window/fatal_error.h"
#include "main_window/fit_font.h"
#include "main_window/frmMain_texts.h"
#include "main_window/icon.h"
#include "main_window/twips.h"

namespace {

// How long after a run a move of the main window is taken back: the window manager's reaction to the
// mode coming back arrives within it.
constexpr int kKeepPlaceMs = 2000;

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

frmMain::frmMain(DirectXFactory makeDirectX, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      makeDirectX_(std::move(makeDirectX)) {
  accessibility::install();
  setObjectName("frmMain");
  setWindowTitle("Valdoro");
  setWindowIcon(icon::valdoroIcon());
  // The platform's dialog font at the classic dialog size, so the texts fit the twip layout.
  QFont dialogFont = font();
  dialogFont.setPointSizeF(8);
  setFont(dialogFont);
  buildControls();
  keepPlace_ = new QTimer(this);
  keepPlace_->setSingleShot(true);
  keepPlace_->setInterval(kKeepPlaceMs);
  // An error that escapes during a run first gives the screen back, a message then opens over this window.
  fatal::setOwner(this, [this] { EndIt(); });
}

frmMain::~frmMain() { fatal::forgetOwner(this); }

void frmMain::buildControls() {
  const double dpi = logicalDpi();
  auto place = [dpi](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twips::toPixels(left, top, width, height, dpi));
  };
  setFixedSize(twips::toPixels(7185, dpi), twips::toPixels(5355, dpi));

  Frame1 = new QGroupBox(texts::kFrame1, this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 0, 0, 7155, 2415);

  lblmisc[0] = new QLabel(texts::kModeListNote, Frame1);
  lblmisc[0]->setObjectName("lblmisc0");
  lblmisc[0]->setAttribute(Qt::WA_TranslucentBackground);
  place(lblmisc[0], 180, 240, 6855, 855);

  cmbArray = new QComboBox(Frame1);
  cmbArray->setObjectName("cmbArray");
  cmbArray->setEditable(false);
  cmbArray->setInsertPolicy(QComboBox::InsertAtBottom);
  place(cmbArray, 180, 1080, 6915, 315);

  lblinfo = new QLabel(texts::kModeDetails, Frame1);
  lblinfo->setObjectName("lblinfo");
  lblinfo->setWordWrap(false);
  lblinfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(lblinfo, 180, 1440, 1875, 855);

  Frame2 = new QGroupBox(texts::kFrame2, this);
  Frame2->setObjectName("Frame2");
  place(Frame2, 0, 2460, 7155, 2415);

  lblmisc[1] = new QLabel(texts::kCapabilitiesNote, Frame2);
  lblmisc[1]->setObjectName("lblmisc1");
  lblmisc[1]->setAutoFillBackground(true);
  place(lblmisc[1], 180, 240, 6855, 435);

  lstHardware = new QListWidget(Frame2);
  lstHardware->setObjectName("lstHardware");
  lstHardware->setSortingEnabled(false);
  place(lstHardware, 180, 660, 6855, 1620);

  Command1 = new QPushButton(texts::kCommand1, this);
  Command1->setObjectName("Command1");
  Command1->setAutoDefault(false);
  place(Command1, 0, 4920, 7155, 435);

  for (QLabel* label : lblmisc) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{Frame1, Frame2, lblmisc[0], lblmisc[1], lblinfo}) {
    w->setFocusPolicy(Qt::NoFocus);
  }
  fitting::fitFont(lblmisc[0], texts::kModeListNote);
  fitting::fitFont(lblmisc[1], texts::kCapabilitiesNote);
  fitting::fitFont(lblinfo, texts::kWidestModeDetails);
  setTabOrder(lstHardware, Command1);
  setTabOrder(Command1, cmbArray);

  connect(cmbArray, &QComboBox::currentIndexChanged, this, [this] {
    fatal::guard([this] {
      ShowModeDetails();
      ShowModeInList();
    });
  });
  // A screen reader picks a mode by selecting its entry in the drop-down's list (its items' Toggle, the
  // list's row selection): while the list is closed, its selection is the mode list's.
  connect(cmbArray->view()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) { fatal::guard([&] { TakeListSelection(selected); }); });
  // The scroll of the drop-down's list is wired when that list is first made (see eventFilter).
  cmbArray->installEventFilter(this);
  // Ctrl+C and the list's context menu copy the whole report; the layout gains no control for it.
  auto* copy = new QAction("Copy", lstHardware);
  copy->setObjectName("actionCopyReport");
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] { fatal::guard([this] { CopyReport(); }); });
  lstHardware->addAction(copy);
  lstHardware->setContextMenuPolicy(Qt::ActionsContextMenu);

  connect(Command1, &QPushButton::clicked, this, [this] { fatal::guard([this] { Command1_Click(); }); });
  // Return and Enter press the focused button as Space does (a button outside a dialog ignores them).
  Command1->installEventFilter(this);
  // The capability list is named by its frame, as the mode list is by its own.
  lstHardware->setAccessibleName(Frame2->title());
}

// The drop-down's list, closed, had an entry selected from outside (assistive technology): that entry
// becomes the selected mode. An entry only unselected leaves the mode as it is, and selected again.
void frmMain::TakeListSelection(const QItemSelection& selected) {
  QAbstractItemView* list = cmbArray->view();
  if (list->isVisible()) return;
  const QModelIndexList picked = selected.indexes();
  if (!picked.isEmpty()) {
    if (picked.back().row() != cmbArray->currentIndex()) cmbArray->setCurrentIndex(picked.back().row());
  } else if (!list->selectionModel()->hasSelection()) {
    // Later, as a Toggle clears the selection before it selects its own entry.
    QTimer::singleShot(0, this, [this] { fatal::guard([this] { ShowModeInList(); }); });
  }
}

// The drop-down's closed list shows the selected mode as its one selected entry, for assistive technology
// (the combo box itself tells of the change as its new value). Its current entry, the focus of the open
// list, is left alone: the list is closed.
void frmMain::ShowModeInList() {
  QAbstractItemView* list = cmbArray->view();
  const QModelIndex current = cmbArray->model()->index(cmbArray->currentIndex(), cmbArray->modelColumn());
  if (!list->isVisible() && current.isValid() && list->selectionModel()->selectedRows() != QModelIndexList{current}) {
    list->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

// The list's KeyDown: the details are rewritten before the list acts on the key. And its Scroll: the
// drop-down's list is made only when it first opens, not with the window, and is polished, complete, just
// before it shows; its scroll bar is wired then.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Command1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (!key->isAutoRepeat()) Command1->click();
      return true;
    }
  }
  if (watched == cmbArray && event->type() == QEvent::KeyPress) {
    fatal::guard([this] { ShowModeDetails(); });
  }
  if (watched == cmbArray && event->type() == QEvent::ChildPolished && !listScrollWired_ &&
      static_cast<QChildEvent*>(event)->child()->findChild<QAbstractItemView*>() != nullptr) {
    listScrollWired_ = true;
    connect(cmbArray->view()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fatal::guard([this] { ShowModeDetails(); }); });
  }
  return QWidget::eventFilter(watched, event);
}

// Closing the window during a run ends the run as a key would; the window then closes, and with it the
// program, once the run's loop has returned to the application's.
void frmMain::closeEvent(QCloseEvent* event) {
  if (TestRun.RunUnderWay) {
    TestRun.EndRequested = true;
    TestRun.Running = false;
  }
  QWidget::closeEvent(event);
}

// The run is over: a window manager that moved the main window while the test mode was smaller than the
// desktop (i3 centres its floating windows in the smaller output, and leaves them there) has it put back.
void frmMain::KeepPlaceAfterRun() {
  keepPlace_->start();
  if (pos() != TestRun.PlaceBeforeRun) move(TestRun.PlaceBeforeRun);
}

void frmMain::StopKeepingPlace() { keepPlace_->stop(); }

void frmMain::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (keepPlace_ && keepPlace_->isActive() && pos() != TestRun.PlaceBeforeRun) move(TestRun.PlaceBeforeRun);
}

dd::DirectX7& frmMain::dx() {
  if (!DX) DX = makeDirectX_();
  return *DX;
}

void frmMain::Form_Load() {
  // Centre on the screen before the first show, then fill the window while it is already visible.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  GetDisplayModes();
  GetDDCaps();
}
