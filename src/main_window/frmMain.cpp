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
#include <QLabel>
#include <QListWidget>
#include <QMoveEvent>
#include <QPushButton>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "main_window/fatal_error.h"
#include "main_window/icon.h"
#include "main_window/twips.h"

namespace {

// How long after a run a move of the main window is taken back: the window manager's reaction to the
// mode coming back arrives within it.
constexpr int kKeepPlaceMs = 2000;

const char* const kModeListNote =
    "This list shows all the available resolutions that can be used by DirectDraw. Note, this list will differ "
    "from computer to computer. It is important to check if the end-user's computer supports the resolution that "
    "you want. Note, The users monitor may not support all the resolutions. This list is just an indication of "
    "the video cards capabilities";
const char* const kCapabilitiesNote =
    "This section lists the other capabilities the current computer has. This is particularly important if you "
    "start using any of the *clever* stuff, stuff that only certain computers can do.";
// The widest and tallest the mode's details get, which their label's font is fitted to.
const char* const kWidestModeDetails = "Display Mode index = 999\n   Colour Depth = 32\n\n\n";

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// Makes a label's font smaller, in half points down to 6, until `text` fits its box: the layout is fixed in
// twips while the platform's font may be wider than the one the layout was drawn for.
void fitFont(QLabel* label, const QString& text) {
  QFont f = label->font();
  auto fits = [&](const QFont& font) {
    const QFontMetrics m(font);
    const QRect box = label->contentsRect();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = m.boundingRect(QRect(0, 0, box.width(), 100000), flags, text);
    return needed.width() <= box.width() && needed.height() <= box.height();
  };
  while (!fits(f) && f.pointSizeF() > 6.0) f.setPointSizeF(f.pointSizeF() - 0.5);
  label->setFont(f);
}

}  // namespace

frmMain::frmMain(DirectXFactory makeDirectX, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      makeDirectX_(std::move(makeDirectX)) {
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

  Frame1 = new QGroupBox("Display Mode", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 0, 0, 7155, 2415);

  lblmisc[0] = new QLabel(kModeListNote, Frame1);
  lblmisc[0]->setObjectName("lblmisc0");
  lblmisc[0]->setAttribute(Qt::WA_TranslucentBackground);
  place(lblmisc[0], 180, 240, 6855, 855);

  cmbArray = new QComboBox(Frame1);
  cmbArray->setObjectName("cmbArray");
  cmbArray->setEditable(false);
  cmbArray->setInsertPolicy(QComboBox::InsertAtBottom);
  place(cmbArray, 180, 1080, 6915, 315);

  lblinfo = new QLabel("Selected Display Mode Details appear here...", Frame1);
  lblinfo->setObjectName("lblinfo");
  lblinfo->setWordWrap(false);
  lblinfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(lblinfo, 180, 1440, 1875, 855);

  Frame2 = new QGroupBox("Other Details", this);
  Frame2->setObjectName("Frame2");
  place(Frame2, 0, 2460, 7155, 2415);

  lblmisc[1] = new QLabel(kCapabilitiesNote, Frame2);
  lblmisc[1]->setObjectName("lblmisc1");
  lblmisc[1]->setAutoFillBackground(true);
  place(lblmisc[1], 180, 240, 6855, 435);

  lstHardware = new QListWidget(Frame2);
  lstHardware->setObjectName("lstHardware");
  lstHardware->setSortingEnabled(false);
  place(lstHardware, 180, 660, 6855, 1620);

  Command1 = new QPushButton("Run A Test DirectDraw Application in the selected Display Mode", this);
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
  fitFont(lblmisc[0], kModeListNote);
  fitFont(lblmisc[1], kCapabilitiesNote);
  fitFont(lblinfo, kWidestModeDetails);
  setTabOrder(lstHardware, Command1);
  setTabOrder(Command1, cmbArray);

  connect(cmbArray, &QComboBox::currentIndexChanged, this, [this] { fatal::guard([this] { ShowModeDetails(); }); });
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
}

// The list's KeyDown: the details are rewritten before the list acts on the key. And its Scroll: the
// drop-down's list is made only when it first opens, not with the window, and is polished, complete, just
// before it shows; its scroll bar is wired then.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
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
