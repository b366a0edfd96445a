// The main window on the offscreen platform with the scripted driver: layout, start-up order,
// the mode catalogue in the window, and the fatal path.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "support/scripted_driver.h"

namespace {

// Each test gets its own fixture: a driver script, a window built only when first asked for, and a
// list of the fatal messages raised. A test fills the script first, calls Form_Load itself, then
// reads the window's public controls and the script's record of driver calls.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler keeps a pointer to this fixture, so it has to be taken away again in TearDown
    // before the fixture and its message list are destroyed.
    fatal::setHandler([this](const QString& message) { fatalMessages.push_back(message.toStdString()); });
  }
  void TearDown() override { fatal::setHandler(nullptr); }

  // Building the window late lets a test set up the script beforehand. The factory looks up the
  // script member when it runs, so it uses whichever script the fixture holds at that moment.
  // Later calls return the same window until form is reset.
  frmMain& window() {
    if (!form) form = std::make_unique<frmMain>([this] { return scripted::makeDirectX7(script); });
    return *form;
  }

  // Declared before form, so it is destroyed after it: the factory inside the window reads this
  // member.
  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  std::unique_ptr<frmMain> form;
  std::vector<std::string> fatalMessages;
};

std::string labelText(const QLabel* label) { return label->text().toStdString(); }

TEST_F(MainWindow, ControlsStandWhereTheLayoutTablePutsThem) {
  frmMain& w = window();
  // Positions are relative to the container, which is why the parent is checked along with the
  // geometry. The rectangle only carries x, y, width and height in twips.
  struct Row {
    QWidget* control;
    QWidget* container;
    QRect twips;
  } rows[] = {
      {w.Frame1, &w, {0, 0, 7155, 2415}},
      {w.lblmisc[0], w.Frame1, {180, 240, 6855, 855}},
      {w.cmbArray, w.Frame1, {180, 1080, 6915, 315}},
      {w.lblinfo, w.Frame1, {180, 1440, 1875, 855}},
      {w.Frame2, &w, {0, 2460, 7155, 2415}},
      {w.lblmisc[1], w.Frame2, {180, 240, 6855, 435}},
      {w.lstHardware, w.Frame2, {180, 660, 6855, 1620}},
      {w.Command1, &w, {0, 4920, 7155, 435}},
  };
  // A twip is 1/1440 inch. At 96 dpi that makes 15 twips a pixel, so Frame1's 7155 by 2415 becomes
  // 477 by 161 pixels. The vertical resolution serves both axes.
  const double pixelsPerTwip = w.logicalDpiY() / 1440.0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control->objectName().toStdString());
    EXPECT_EQ(row.control->parentWidget(), row.container);
    const QRect& t = row.twips;
    // Position and size are rounded separately. Rounding the far edges instead could differ by a
    // pixel at resolutions where a twip value does not come out whole.
    EXPECT_EQ(row.control->geometry(),
              QRect(qRound(t.x() * pixelsPerTwip), qRound(t.y() * pixelsPerTwip), qRound(t.width() * pixelsPerTwip),
                    qRound(t.height() * pixelsPerTwip)));
  }
  // The height is the button's top plus its height, 4920 + 435 = 5355 twips, or 357 pixels at 96
  // dpi. QRect::bottom() is the last row inside the rectangle, so the check below adds 1 to reach
  // the edge.
  EXPECT_EQ(w.size(), QSize(qRound(7185 * pixelsPerTwip), qRound(5355 * pixelsPerTwip)));
  // The button ends exactly at the bottom edge of the client area.
  EXPECT_EQ(w.Command1->geometry().bottom() + 1, w.height());
  // Equal minimum and maximum sizes keep the user from resizing the window, which the fixed layout
  // relies on.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
}

TEST_F(MainWindow, CaptionTextsAndWindowButtons) {
  frmMain& w = window();
  EXPECT_EQ(w.windowTitle().toStdString(), "Valdoro");
  EXPECT_EQ(w.Frame1->title().toStdString(), "Display Mode");
  EXPECT_EQ(w.Frame2->title().toStdString(), "Other Details");
  EXPECT_EQ(labelText(w.lblinfo), "Selected Display Mode Details appear here...");
  EXPECT_EQ(w.Command1->text().toStdString(), "Run A Test DirectDraw Application in the selected Display Mode");
  EXPECT_TRUE(labelText(w.lblmisc[0]).starts_with("This list shows all the available resolutions"));
  EXPECT_TRUE(labelText(w.lblmisc[0]).ends_with("This list is just an indication of the video cards capabilities"));
  EXPECT_TRUE(labelText(w.lblmisc[1]).ends_with("stuff that only certain computers can do."));
  EXPECT_TRUE(w.lblmisc[0]->wordWrap());
  EXPECT_TRUE(w.lblmisc[1]->wordWrap());
  EXPECT_TRUE(w.lblmisc[0]->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(w.lblmisc[0]->autoFillBackground());
  EXPECT_FALSE(w.cmbArray->isEditable());
  const Qt::WindowFlags flags = w.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.windowIcon().isNull());
  // The order counts as well as the sizes: the 32 pixel image comes before the 16 pixel one.
  EXPECT_EQ(w.windowIcon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
}

TEST_F(MainWindow, TabCyclesThroughTheListTheButtonAndTheDropDown) {
  frmMain& w = window();
  std::vector<QWidget*> order;
  QWidget* start = w.lstHardware;
  QWidget* at = start;
  // The focus chain is a ring, so the walk ends when it is back at the capability list. Starting
  // there also fixes which control comes first in the expected order.
  do {
    // The chain also holds widgets that Tab skips, such as labels, so only those whose policy has
    // the Tab bit are kept.
    if (at->focusPolicy() & Qt::TabFocus) order.push_back(at);
    at = at->nextInFocusChain();
  } while (at != start);
  EXPECT_EQ(order, (std::vector<QWidget*>{w.lstHardware, w.Command1, w.cmbArray}));
}

TEST_F(MainWindow, WindowIsOnScreenBeforeTheModesAreAskedForAndTheReportComesAfterThem) {
  script->modes = {{640, 480, 8}, {800, 600, 16}};
  std::vector<bool> visibleAtCall;
  // Records, at each driver call, whether the window was showing. form stays null until the
  // constructor has returned, so a call made during construction counts as not visible and fails
  // the check on the first entry.
  script->onCall = [&](const std::string&) { visibleAtCall.push_back(form && form->isVisible()); };
  window().Form_Load();
  ASSERT_FALSE(visibleAtCall.empty());
  EXPECT_TRUE(visibleAtCall.front());
  const auto& calls = script->calls;
  const auto caps = std::find(calls.begin(), calls.end(), "GetCaps");
  const auto lastItem = std::find(calls.begin(), calls.end(), "GetItem 2");
  // Without this check a missing GetCaps would go unnoticed, since any GetItem found lies before
  // the end of the list. A missing GetItem 2 fails the comparison below, as end() is not before
  // caps.
  ASSERT_NE(caps, calls.end());
  EXPECT_LT(lastItem, caps);
  EXPECT_TRUE(fatalMessages.empty());
}

TEST_F(MainWindow, ThreeModesListInOrderWithTheLastSelected) {
  script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
  frmMain& w = window();
  w.Form_Load();
  ASSERT_EQ(w.cmbArray->count(), 3);
  EXPECT_EQ(w.cmbArray->itemText(0).toStdString(), "640x480 8bpp");
  EXPECT_EQ(w.cmbArray->itemText(1).toStdString(), "800x600 16bpp");
  EXPECT_EQ(w.cmbArray->itemText(2).toStdString(), "1024x768 32bpp");
  EXPECT_EQ(w.cmbArray->currentIndex(), 2);
  // The index shown counts from 1: row 2 of the drop-down is entry 3 of the table.
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 3\n   Height = 768\n   Width = 1024\n   Colour Depth = 32\n");
  // Entry 0 is a blank placeholder, so drop-down row r belongs to entry r + 1. Code that indexes
  // the table has to keep that shift.
  EXPECT_EQ(w.DisplayModes, (std::vector<DisplayModeEntry>{{}, {640, 480, 8}, {800, 600, 16}, {1024, 768, 32}}));
  // The driver object and its mode list are gone once the catalogue is built.
  for (const auto& driver : script->drivers) EXPECT_TRUE(driver.expired());
}

TEST_F(MainWindow, ChoosingTheFirstEntryShowsTableEntryOne) {
  script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
  frmMain& w = window();
  w.Form_Load();
  w.cmbArray->setCurrentIndex(0);
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 1\n   Height = 480\n   Width = 640\n   Colour Depth = 8\n");
}

TEST_F(MainWindow, KeyDownRefreshesTheDetailsBeforeTheListMoves) {
  script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
  frmMain& w = window();
  w.Form_Load();
  w.lblinfo->setText("stale");
  // Home on a list already at its first entry changes nothing, so only KeyDown can refresh.
  w.cmbArray->setCurrentIndex(0);
  // Set again because the move to the first entry has itself just refreshed the label. From here
  // on only the key can replace the text.
  w.lblinfo->setText("stale");
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QCoreApplication::sendEvent(w.cmbArray, &home);
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 1\n   Height = 480\n   Width = 640\n   Colour Depth = 8\n");
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(w.cmbArray, &end);
  EXPECT_EQ(w.cmbArray->currentIndex(), 2);
  // The key does move the list this time, so the text must be that of the new entry: a refresh
  // made only before the move would still show entry 1.
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 3\n   Height = 768\n   Width = 1024\n   Colour Depth = 32\n");
}

TEST_F(MainWindow, ScrollingTheOpenedDropDownRefreshesTheDetails) {
  // Forty modes are enough to make the popup scroll. The widths run from 656 to 1280, and the last
  // one, 640 + 16 * 40, is the entry selected after loading.
  for (int i = 1; i <= 40; ++i) script->modes.push_back({640 + 16 * i, 480, 32});
  frmMain& w = window();
  w.Form_Load();
  w.cmbArray->showPopup();
  QScrollBar* bar = w.cmbArray->view()->verticalScrollBar();
  // With nothing to scroll, setting the bar to 0 would change no value and send no signal, and the
  // test would prove nothing.
  ASSERT_GT(bar->maximum(), 0);
  w.lblinfo->setText("stale");
  bar->setValue(0);
  // Scrolling refreshes the details but selects nothing, so they are still those of entry 40
  // although the top of the list is in view.
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 40\n   Height = 480\n   Width = 1280\n   Colour Depth = 32\n");
  w.cmbArray->hidePopup();
}

// What a screen reader is told beyond the texts: the window is a frame, the capability list is named after
// its frame and labelled by it, and the report's empty line has a name.
TEST_F(MainWindow, AssistiveTechnologyFindsAFrameAndTheCapabilityListNamedAndLabelledByItsFrame) {
  frmMain& w = window();
  w.Form_Load();
  QAccessibleInterface* windowIface = QAccessible::queryAccessibleInterface(&w);
  ASSERT_NE(windowIface, nullptr);
  EXPECT_EQ(windowIface->role(), QAccessible::Window);
  EXPECT_EQ(windowIface->text(QAccessible::Name).toStdString(), "Valdoro");

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.lstHardware);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), w.Frame2->title());
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(w.Frame2);
  const auto labels = list->relations(QAccessible::Label);
  // The list may have other labels too, but its frame must be among them exactly once.
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](const auto& r) { return r.first == frame; }), 1);
  // The toolkit's list behind it: its lines, each with a name, and its table.
  ASSERT_EQ(list->childCount(), w.lstHardware->count());
  EXPECT_NE(list->tableInterface(), nullptr);
  for (int i = 0; i < list->childCount(); ++i) {
    SCOPED_TRACE(i);
    // Looking a child up and asking for its index must give the same number back, or a screen
    // reader would lose its place in the list.
    EXPECT_EQ(list->indexOfChild(list->child(i)), i);
    const QString name = list->child(i)->text(QAccessible::Name);
    EXPECT_FALSE(name.trimmed().isEmpty());
    EXPECT_EQ(name, w.lstHardware->item(i)->text().isEmpty() ? "blank line" : w.lstHardware->item(i)->text());
  }
  // The drop-down keeps the label of its own frame.
  const auto comboLabels = QAccessible::queryAccessibleInterface(w.cmbArray)->relations(QAccessible::Label);
  ASSERT_EQ(comboLabels.size(), 1);
  EXPECT_EQ(comboLabels.front().first, QAccessible::queryAccessibleInterface(w.Frame1));
}

// An entry selected in the closed drop-down's list from outside (a screen reader's Toggle, or a row selection
// through the list's table) becomes the selected mode; the list shows the selected mode as its one
// selected entry, whatever changed it.
TEST_F(MainWindow, AnEntrySelectedInTheClosedDropDownsListBecomesTheSelectedMode) {
  script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
  frmMain& w = window();
  w.Form_Load();
  QItemSelectionModel* selection = w.cmbArray->view()->selectionModel();
  const auto entry = [&](int row) { return w.cmbArray->model()->index(row, 0); };
  EXPECT_EQ(selection->selectedRows(), QModelIndexList{entry(2)});

  // As a Toggle selects: the selection cleared, then the entry added.
  selection->clearSelection();
  // Select only adds to the selection and leaves the view's current index alone, so the window has
  // to react to the selection itself. The mode is expected to change at once, without events being
  // run.
  selection->select(entry(1), QItemSelectionModel::Select);
  EXPECT_EQ(w.cmbArray->currentIndex(), 1);
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 2\n   Height = 600\n   Width = 800\n   Colour Depth = 16\n");
  EXPECT_EQ(selection->selectedRows(), QModelIndexList{entry(1)});

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.cmbArray->view());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  EXPECT_TRUE(list->tableInterface()->selectRow(0));
  EXPECT_EQ(w.cmbArray->currentIndex(), 0);
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 1\n   Height = 480\n   Width = 640\n   Colour Depth = 8\n");

  // Unselecting the selected entry leaves the mode as it is, selected again once events run.
  selection->clearSelection();
  // The entry is selected again from the event loop, not inside clearSelection, so pending events
  // must run before the check.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.cmbArray->currentIndex(), 0);
  EXPECT_EQ(selection->selectedRows(), QModelIndexList{entry(0)});

  // A key changes the mode: the list's selection follows.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(w.cmbArray, &end);
  EXPECT_EQ(w.cmbArray->currentIndex(), 2);
  EXPECT_EQ(selection->selectedRows(), QModelIndexList{entry(2)});
}

TEST_F(MainWindow, NoModesLeavesTheListEmptyAndShowsEntryZero) {
  frmMain& w = window();
  w.Form_Load();
  EXPECT_EQ(w.cmbArray->count(), 0);
  // Row -1 with the usual shift of one gives entry 0, the placeholder. That is why an empty
  // catalogue still has details to show, all of them zero.
  EXPECT_EQ(w.cmbArray->currentIndex(), -1);
  EXPECT_EQ(w.DisplayModes, (std::vector<DisplayModeEntry>{{}}));
  EXPECT_EQ(labelText(w.lblinfo), "Display Mode index = 0\n   Height = 0\n   Width = 0\n   Colour Depth = 0\n");
}

TEST_F(MainWindow, DepthTooLargeForTheTableTakesTheFatalPath) {
  script->modes = {{640, 480, 8}, {800, 600, 300}, {1024, 768, 32}};
  frmMain& w = window();
  fatal::guard([&] { w.Form_Load(); });
  ASSERT_EQ(fatalMessages.size(), 1u);
  EXPECT_NE(fatalMessages[0].find("300 bits per pixel"), std::string::npos);
  // Loading stops at the second mode, whose depth is refused, so the third is never asked for. The
  // capability report comes after the modes and therefore stays empty.
  EXPECT_FALSE(script->called("GetItem 3"));
  EXPECT_EQ(w.lstHardware->count(), 0);
}

TEST_F(MainWindow, FailingDriverCallAtStartUpTakesTheFatalPathAndStopsThere) {
  for (const char* call : {"DirectDrawCreate", "SetCooperativeLevel", "GetDisplayModesEnum", "GetCount", "GetItem"}) {
    SCOPED_TRACE(call);
    // A new script for each round, so that neither the recorded calls nor the failure set for the
    // previous call carries over.
    script = std::make_shared<scripted::Script>();
    script->modes = {{640, 480, 8}, {800, 600, 16}};
    script->failOn[call] = 1;
    // Otherwise window() would hand back the window of the previous round, already part way
    // through its loading.
    form.reset();
    fatalMessages.clear();
    // The window is built inside the guard as well, so a driver failure is caught whether it comes
    // from the constructor or from Form_Load.
    fatal::guard([&] { window().Form_Load(); });
    ASSERT_EQ(fatalMessages.size(), 1u);
    EXPECT_NE(fatalMessages[0].find("scripted: " + std::string(call) + " fails"), std::string::npos);
    EXPECT_NE(fatalMessages[0].find("0x80004005"), std::string::npos);
    EXPECT_FALSE(script->called("GetCaps"));
  }
}

TEST_F(MainWindow, ClosingTheWindowEndsTheEventLoop) {
  script->modes = {{640, 480, 8}};
  frmMain& w = window();
  w.Form_Load();
  // The close is queued so that it happens once exec() is running; closing earlier would leave no
  // loop to end.
  QTimer::singleShot(0, &w, [&w] { w.close(); });
  // A watchdog, so that a window that does not end the program fails instead of hanging.
  QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
  // 0 means that closing the window ended the loop, 2 that the watchdog had to.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
